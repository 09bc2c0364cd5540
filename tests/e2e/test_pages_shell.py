"""The launcher's page shell in its real window: title bar, sidebars, swallowed keys, theme, language,
the system accent colour from the desktop portal, and the launcher's own version check."""

import shutil
import time

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from tests.e2e.harness import wait_until
from tests.e2e.pages import (ACCENT_ROW, ACTIVE_LINK, IDLE_LINK, LANGUAGE_ROW, PROFILE_STYLE_ROW, THEME_ROW,
                             VERSION_ROW, accent_rule, choose, chosen, close, follow, link_colours, module_class,
                             open_launcher, setting_row, switch, texts, wait_for_text)
from tests.e2e.wm import IconifyWatch


def test_title_bar_minimises_and_closes(programs):
    window = open_launcher(programs)
    with IconifyWatch() as desktop:
        window.driver.find_element(By.CSS_SELECTOR, ".titleButtonMinimize").click()
        desktop.wait()
        wait_until(lambda: window.invoke("plugin:window|is_minimized"), message="the window to be minimised")
        assert window.running()
        desktop.restore()
    wait_until(lambda: not window.invoke("plugin:window|is_minimized"), message="the window to come back")
    assert close(window) == 0


def test_sidebars_lead_through_the_routes_and_mark_the_current_one(programs):
    window = open_launcher(programs)
    settings_links = {"/": IDLE_LINK, "/settings": IDLE_LINK, "/settings/game": IDLE_LINK,
                      "/settings/login": IDLE_LINK}
    steps = [
        # link followed, sidebar links -> colours, the sidebar is the one of the step before
        (None, {"/": ACTIVE_LINK, "/settings/login": IDLE_LINK}, False),
        ("/settings/login", {**settings_links, "/settings/login": ACTIVE_LINK}, False),
        ("/settings/game", {**settings_links, "/settings/game": ACTIVE_LINK}, True),
        ("/settings", {**settings_links, "/settings": ACTIVE_LINK}, True),
        ("/", {"/": ACTIVE_LINK, "/settings/login": IDLE_LINK}, False),
    ]
    sidebar = module_class("sidebar")
    for href, colours, same_sidebar in steps:
        if href:
            follow(window, href)
        wait_until(lambda: link_colours(window) == colours, message=f"the sidebar of {href}")
        assert window.script("return document.querySelector(arguments[0]).qvSeen === true", sidebar) is same_sidebar
        window.script("document.querySelector(arguments[0]).qvSeen = true", sidebar)


def test_reload_key_tab_and_context_menu_do_nothing(programs):
    window = open_launcher(programs)
    window.script("""
        window.qvSameDocument = true;
        window.qvSeen = [];
        for (const type of ['keydown', 'contextmenu'])
            window.addEventListener(type, e => qvSeen.push([type, e.key ?? '', e.defaultPrevented]));
    """)
    page = window.driver.find_element(By.CSS_SELECTOR, module_class("content"))
    # Not Shift+Tab: the driver delivers it as an "Unidentified" key, which no desktop sends.
    ActionChains(window.driver).send_keys(Keys.F5).send_keys(Keys.TAB).context_click(page).send_keys("a").perform()

    wait_until(lambda: len(window.script("return qvSeen")) == 4, message="the keys and the click")
    assert window.script("return qvSeen") == [
        ["keydown", "F5", True], ["keydown", "Tab", True], ["contextmenu", "", True], ["keydown", "a", False]]
    assert window.script("return window.qvSameDocument === true && document.activeElement === document.body")


def launcher_look(window) -> tuple:
    return window.script("return [document.getElementById('launcher-contents').getAttribute('launcher-theme'),"
                         " document.getElementById('launcher-background').style.display]")


def test_theme_choice_restyles_at_once_and_is_kept(programs, screenshot):
    window = open_launcher(programs)
    assert launcher_look(window) == ["main", "block"]
    screenshot(window, "main-page-main-theme")
    follow(window, "/settings")
    screenshot(window, "settings-main-theme")

    choose(window, THEME_ROW, "Mica")
    assert launcher_look(window) == ["mica", "none"]
    assert window.local_storage("theme") == "mica"
    screenshot(window, "settings-mica-theme")
    assert close(window) == 0

    window = open_launcher(programs)
    assert launcher_look(window) == ["mica", "none"]
    screenshot(window, "main-page-mica-theme")
    follow(window, "/settings")
    assert chosen(window, THEME_ROW) == "Mica"
    choose(window, THEME_ROW, "Default")
    assert launcher_look(window) == ["main", "block"]


def test_language_choice_relabels_the_page_and_is_kept(programs):
    russian_rows = ["Уведомления", "Стиль профиля", "Язык лаунчера", "Тема лаунчера", "Системный цвет", "Лаунчер"]
    window = open_launcher(programs)
    follow(window, "/settings")
    choose(window, LANGUAGE_ROW, "Русский")
    wait_for_text(window, module_class("title"), "Настройки")
    assert texts(window, f"{module_class('settingDiv')} h2") == russian_rows
    assert chosen(window, THEME_ROW) == "Стандартная"
    assert window.local_storage("language") == "ru"
    assert close(window) == 0

    window = open_launcher(programs)
    assert "Привет, гость!" in texts(window, module_class("description"))
    follow(window, "/settings")
    assert texts(window, f"{module_class('settingDiv')} h2") == russian_rows
    assert (chosen(window, LANGUAGE_ROW), chosen(window, PROFILE_STYLE_ROW)) == ("Русский", "Стиль лаунчера 1")
    assert "Версия 2.1.0" in texts(window, f"{module_class('settingDiv')} h3")


def current_link_colour(window) -> str:
    """The colour the current page's sidebar link is drawn in."""
    return window.script("return getComputedStyle(document.querySelector('a[href=\"/settings\"] svg')).stroke")


def test_system_accent_colour_follows_the_portal(programs, portal, screenshot):
    window = open_launcher(programs)  # the portal's colour is 0.2, 0.5, 0.9
    wait_until(lambda: accent_rule(window) == ":root { --system-accent-color: rgb(51,128,230); }",
               message="the portal's colour to reach the page")
    follow(window, "/settings")
    assert current_link_colour(window) == "rgb(19, 156, 255)"  # the launcher's own blue while the setting is off

    switch(window, ACCENT_ROW).click()
    wait_until(lambda: current_link_colour(window) == "rgb(51, 128, 230)", message="the system colour to show")
    assert window.local_storage("use_accent_color") == "true"
    assert window.script("return document.getElementById('launcher-contents').getAttribute('accent-color')") == "true"
    screenshot(window, "settings-system-accent")

    portal.set_accent((1.0, 0.0, 0.5))
    wait_until(lambda: current_link_colour(window) == "rgb(255, 0, 128)", message="the changed colour to show")


def test_without_a_portal_colour_the_page_keeps_its_default(programs, portal):
    portal.set_accent(None, signal=False)
    window = open_launcher(programs)
    portal.wait_for_calls("ReadOne")
    follow(window, "/settings")
    switch(window, ACCENT_ROW).click()
    wait_until(lambda: window.local_storage("use_accent_color") == "true", message="the setting to be stored")
    wait_until(lambda: current_link_colour(window) == "rgb(255, 255, 255)", message="the default system colour")
    assert accent_rule(window) == ":root { --system-accent-color: #ffffff; }"
    assert window.running()


# ----- the launcher's own version check

@pytest.fixture
def updater_starts(programs, install, binaries):
    """Puts a stand-in in place of the updater, which records its starts; answers a function that
    lists them as (pid, working directory) pairs."""
    if not binaries.fake_game:
        pytest.skip("the stand-in program comes from the test build")
    shutil.copy2(binaries.fake_game, install.updater)
    record = programs.work / "game.record"

    def starts() -> list:
        lines = record.read_text().splitlines() if record.exists() else []
        return [tuple(line.split()[1:3]) for line in lines if line.startswith("started")]
    return starts


def test_another_version_hands_over_to_the_updater(programs, services, install, updater_starts):
    services.updates.launcher_version = "2.0.0"  # an older version counts as another one
    window = programs.start(wait_for_bridge=False)
    assert window.exit_code() == 0
    wait_until(updater_starts, message="the updater to start")
    assert [folder for _, folder in updater_starts()] == [str(install.root)]
    assert len(services.updates.requests_for(path="launcher")) == 1


def test_refresh_button_hands_over_when_the_service_names_another_version(programs, services, install,
                                                                          updater_starts):
    window = open_launcher(programs)
    follow(window, "/settings")
    services.updates.launcher_version = "2.2.0"
    setting_row(window, VERSION_ROW).find_element(By.TAG_NAME, "button").click()
    assert window.exit_code() == 0
    wait_until(updater_starts, message="the updater to start")
    assert [folder for _, folder in updater_starts()] == [str(install.root)]


@pytest.mark.parametrize("answer, held_for", [
    pytest.param(dict(body=" 2.1.0\r\n"), 0, id="same version in white space"),
    pytest.param(dict(status=404, body="2.0.0"), 0, id="error status"),
    pytest.param(dict(cors=False, body="2.0.0"), 0, id="reply withheld from the page"),
    pytest.param(dict(hang=True), 15, id="no answer"),
])
def test_a_check_that_finds_no_other_version_shows_the_window(programs, services, updater_starts, answer, held_for):
    services.updates.route("launcher").set(**answer)
    started = time.time()
    window = programs.start()
    asked = services.updates.wait_for_request(lambda r: r.path == "launcher")[0]
    wait_until(window.is_visible, timeout=held_for + 10, message="the window to show")
    shown = time.time()
    # The page's time-out begins between the start and its request, which a busy machine can set
    # seconds apart: the window stays hidden that long after the start, and shows soon after the request.
    assert shown - started >= held_for
    assert shown - asked.time < held_for + 5

    # The page shows the window once the check has let it carry on; a later round trip finds the
    # launcher still running, and an updater it had started would be running by then.
    assert window.invoke("plugin:app|version") == "2.1.0"
    assert window.running()
    assert updater_starts() == []
    assert programs.processes("updater") == []
