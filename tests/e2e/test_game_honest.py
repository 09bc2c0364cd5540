"""What the game flow tells the player when the update service or the dashboard fails, in the real
window: a failed full install offers the install again and says so, a silent service is given up on
after 15 s, and a link planted where the install stages its files is taken away, never followed.
"""

from __future__ import annotations

import pytest
from selenium.webdriver.common.by import By

from tests.e2e.harness import wait_until
from tests.e2e.pages import (INSTALL, INSTALLED, PLAY, close, follow, module_class, notice_titles, open_launcher,
                             press_play, texts, wait_for_launch_block, wait_for_notice)
from tests.e2e.test_game_flow import index_state, install_game, temporary_files
from tests.services.dashboard import API_PATH

NOT_INSTALLED = "Game was not installed"
CHECKING = ("loader-circle", True, False)  # the update check's spinner, the button free
SILENT_SERVICE_LIMIT = 15


# ----- a failed full install

def _service_drops_the_answer(services):
    """The service answers the request for the update time with headers only, then closes."""
    services.updates.route("lastUpdate").cut = 0


def _service_falls_silent(services):
    """The service takes the request for the update time and never answers."""
    services.updates.route("lastUpdate").hang = True


def _archive_answers_500(services):
    services.updates.route("download/0").set(status=500, body=b"<html>Internal error</html>",
                                             content_type="text/html")


def _archive_is_damaged(services):
    archive = services.updates.game.full_archive(services.updates.published)
    services.updates.route("download/0").set(body=archive[: len(archive) // 2])


@pytest.mark.parametrize("failure", [_service_drops_the_answer, _service_falls_silent, _archive_answers_500,
                                     _archive_is_damaged],
                         ids=["service drops the answer", "service silent", "archive answers 500", "archive damaged"])
def test_a_failed_install_offers_the_install_again_and_tells_the_player(
        programs, services, install, user_dirs, notifications, failure):
    window = open_launcher(programs)
    wait_for_launch_block(window, INSTALL)
    failure(services)
    press_play(window)

    wait_for_notice(notifications, NOT_INSTALLED, timeout=SILENT_SERVICE_LIMIT + 45)
    wait_for_launch_block(window, INSTALL)
    assert INSTALLED not in notice_titles(notifications)
    assert [(n["summary"], n["body"]) for n in notifications.notifications] == \
        [(NOT_INSTALLED, "The game could not be installed.")]
    assert window.local_storage("update_time") == "0"
    assert index_state(user_dirs)["files"] == {}
    assert not (install.root / "Quorvane.exe").exists()
    assert temporary_files(install, user_dirs) == []
    if failure is _service_falls_silent:
        # The page gave up by itself: the service never answered.
        assert services.updates.route("lastUpdate").hang
        assert services.updates.requests_for(path="download/0") == []

    # Once the service works again, the same button installs the game.
    services.updates.reset()
    install_game(window, notifications)
    assert window.local_storage("update_time") == str(services.updates.current_time)


# ----- services that never answer

def test_an_update_check_the_service_never_answers_ends_and_frees_the_button(
        programs, services, install, notifications):
    window = open_launcher(programs)
    install_game(window, notifications)
    check = services.updates.route(f"updates/{services.updates.current_time}")
    check.hang = True
    assert close(window) == 0
    window.quit()

    window = open_launcher(programs)
    services.updates.wait_for_request(lambda r: r.path == check.pattern, timeout=30)
    wait_for_launch_block(window, CHECKING)  # held while the service stays silent
    wait_for_launch_block(window, PLAY, timeout=SILENT_SERVICE_LIMIT + 30)
    assert check.hang  # never answered: the page gave up by itself
    follow(window, "/settings")
    follow(window, "/settings/game")
    assert window.driver.find_element(By.CSS_SELECTOR, "button[title='Check updates']").is_enabled()


def test_a_login_the_dashboard_never_answers_fails_after_15_s(programs, services):
    window = open_launcher(programs)
    follow(window, "/settings/login")
    login = services.dashboard.route(API_PATH + "login.php", "POST")
    login.hang = True
    for name, text in (("username", "Veyra"), ("password", "quorvane")):
        window.driver.find_element(By.NAME, name).send_keys(text)
    window.driver.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
    services.dashboard.wait_for_request(lambda r: r.method == "POST" and r.path == API_PATH + "login.php")

    error = f"{module_class('loginDiv')} h1"
    wait_until(lambda: "Unexpected error!" in texts(window, error), SILENT_SERVICE_LIMIT + 30, "the login to fail")
    assert login.hang  # never answered: the page gave up by itself
    assert window.local_storage("auth") == ""
    assert not window.driver.find_elements(By.CSS_SELECTOR, f"button[type=submit] {module_class('spin')}")


# ----- a link where the install stages its files

def test_a_link_planted_where_the_install_stages_is_removed_and_its_target_left_alone(
        programs, services, install, user_dirs, notifications, tmp_path):
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "keep.txt").write_text("not the launcher's")
    (install.root / ".quorvane-staging").symlink_to(outside, target_is_directory=True)

    window = open_launcher(programs)
    install_game(window, notifications)

    assert sorted(p.name for p in outside.iterdir()) == ["keep.txt"]
    assert (outside / "keep.txt").read_text() == "not the launcher's"
    assert not (install.root / ".quorvane-staging").is_symlink()
    assert temporary_files(install, user_dirs) == []
    assert set(index_state(user_dirs)["files"]) == set(services.updates.game.files_at(services.updates.published))
