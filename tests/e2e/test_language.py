"""The settings pages in the real window: the language a player picks there, which the launcher's
own texts (the system notification, the notification rows' titles, descriptions and dates, the
dates of posts) follow at once, without a restart, and again at the next start; and where each
settings page starts when the player moves between them."""

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from tests.e2e.harness import wait_until
from tests.e2e.pages import (LANGUAGE_ROW, VERSION_ROW, choose, close, follow, module_class, open_launcher, path,
                             setting_row, texts, visit, wait_for_path)
from tests.services.dashboard import API_PATH

# 15 May 2023 at noon UTC: the same day in every time zone but the farthest ones, in a past year so
# that the short dates carry it.
MAY_15_2023 = 1_684_152_000
RU_DATE, DE_DATE = "15 мая 2023", "15 Mai 2023"
STARS = (1, 3, 5, 21)

RU_RATED = "Ваш уровень оценён"
RU_STARS = {1: "звезду", 3: "звезды", 5: "звёзд", 21: "звезду"}


def rated(stars: int) -> dict:
    return {"action": {"type": 1, "v1": {"name": "Ember Caves"}, "v3": stars}, "time": MAY_15_2023, "checked": False}


def unread_entries(count: int) -> list:
    """`count` unread entries: levels rated with 1, 3, 5 and 21 stars first, then clan join requests."""
    joins = [{"action": {"type": 3, "v2": {"clan": "Tarnivel Wardens"}}, "time": MAY_15_2023, "checked": False}]
    return ([rated(stars) for stars in STARS] + joins * count)[:count]


@pytest.fixture
def veyra(services):
    account = services.dashboard.account(username="Veyra")
    profile = services.dashboard.profiles[account.account_id]
    profile["posts"] = [{"commentID": 901, "post": "Ember Caves!", "likes": 2, "dislikes": 0,
                         "timestamp": MAY_15_2023}]
    return account


def to_settings(window) -> None:
    # A click on the link of the page shown would start a navigation the path cannot tell of.
    if path(window) != "/settings":
        follow(window, "/settings")


def pick_language(window, label: str) -> None:
    to_settings(window)
    choose(window, LANGUAGE_ROW, label)


def log_in(window, account) -> None:
    follow(window, "/settings/login")
    for name, value in (("username", account.username), ("password", account.password)):
        window.driver.find_element(By.NAME, name).send_keys(value)
    window.driver.find_element(By.NAME, "password").send_keys(Keys.ENTER)
    wait_for_path(window, "/")


def log_out(window) -> None:
    to_settings(window)
    follow(window, "/settings/logout")
    window.driver.find_element(By.CSS_SELECTOR, f"{module_class('loginDiv')} button").click()
    wait_for_path(window, "/")


# Each row's title (the text beside the square), description (None on the main page) and date.
ROWS = """
return [...document.querySelectorAll('.notificationDescription')].map(row => {
    const heading = row.querySelector('h2');
    const title = [...heading.childNodes].filter(n => n.nodeType === Node.TEXT_NODE)
        .map(n => n.textContent).join('').trim();
    return [title, row.querySelector('h3')?.textContent ?? null, heading.querySelector('p').textContent];
});
"""


def rows(window, count: int) -> list:
    return wait_until(lambda: (shown := window.script(ROWS)) and len(shown) == count and shown,
                      message=f"{count} notification rows")


def post_dates(window) -> list:
    """The dates of the posts on the profile page; back on the main page afterwards."""
    follow(window, "/profile-launcher")
    wait_until(lambda: texts(window, ".usernameDiv h1") == ["Veyra"], message="the profile")
    dates = texts(window, ".profilePostTime")
    follow(window, "/")
    return dates


def summaries(notifications) -> list:
    return [(n["summary"], n["body"]) for n in notifications.notifications]


def test_russian_then_german_without_a_restart_then_german_at_the_next_start(programs, services, notifications,
                                                                                veyra):
    services.dashboard.notifications[veyra.account_id] = unread_entries(21)
    window = open_launcher(programs)
    pick_language(window, "Русский")
    log_in(window, veyra)

    [summary] = notifications.wait_for_notifications(1)
    assert (summary["summary"], summary["body"]) == ("21 новое уведомление", "Вы получили 21 новое уведомление!")
    assert rows(window, 21)[:5] == [[RU_RATED, None, RU_DATE]] * 4 + [["Новая заявка в клан", None, RU_DATE]]
    visit(window, "/notifications")
    assert rows(window, 21)[:4] == [
        [RU_RATED, f"Поздравляем! Ваш уровень Ember Caves был оценён на {n} {RU_STARS[n]} 🎉", RU_DATE] for n in STARS]
    follow(window, "/")
    assert post_dates(window) == [RU_DATE]
    pick_language(window, "Deutsch")
    follow(window, "/")
    visit(window, "/notifications")
    # The account notifications of the German table are worded in English; the dates are German.
    assert rows(window, 21)[:2] == [
        ["Your level was rated", "Congratulations! Your level Ember Caves was rated with 1 star 🎉", DE_DATE],
        ["Your level was rated", "Congratulations! Your level Ember Caves was rated with 3 stars 🎉", DE_DATE]]
    follow(window, "/")
    assert post_dates(window) == [DE_DATE]
    pick_language(window, "Русский")
    assert close(window) == 0

    # The next start, with Russian stored: the start-up list is held back, so no summary has been
    # shown when the player picks German; the summary of the next list is then German.
    services.dashboard.notifications[veyra.account_id] = unread_entries(5)
    notify = services.dashboard.route(API_PATH + "notify.php")
    notify.set(hang=True)
    window = open_launcher(programs)
    services.dashboard.wait_for_request(lambda r: r.path == API_PATH + "notify.php")
    assert post_dates(window) == [RU_DATE]
    pick_language(window, "Deutsch")
    notify.release()
    log_out(window)
    log_in(window, veyra)
    notifications.wait_for_notifications(2)
    assert summaries(notifications)[1:] == [("5 new notifications", "You received 5 new notifications!")]
    assert [row[0::2] for row in rows(window, 5)] == [["Your level was rated", DE_DATE]] * 4 + \
        [["New clan join request", DE_DATE]]
    assert post_dates(window) == [DE_DATE]


CONTENT_SCROLL = "return document.querySelector(arguments[0]).scrollTop"


def test_each_settings_page_starts_at_its_top(programs):
    window = open_launcher(programs)
    follow(window, "/settings")
    # The player scrolls down to the last row.
    window.script("arguments[0].scrollIntoView({block: 'end'})", setting_row(window, VERSION_ROW))
    content = module_class("content")
    assert window.script(CONTENT_SCROLL, content) > 0
    for route in ("/settings/game", "/settings", "/settings/login"):
        follow(window, route)
        assert window.script(CONTENT_SCROLL, content) == 0, route
        window.script("document.querySelector(arguments[0]).scrollTop = 1e6", content)
