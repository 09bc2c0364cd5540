"""The account pages in the real window against the fake dashboard and icon service: login and
logout, the session check at start, notifications (pages and the one system notification), the
profile pages in their three styles, replies, and server text that carries markup."""

import html
import json
import urllib.parse

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from tests.e2e.harness import wait_until
from tests.e2e.pages import (PROFILE_STYLE_ROW, THEME_ROW, choose, follow, link_colours, module_class,
                             note_replies_taken_in, notices_so_far, open_launcher, session_of, stored, texts, visit,
                             wait_for_path, wait_for_reply_taken_in, wait_for_text)
from tests.services.dashboard import API_PATH, SAMPLE_TIME, Account
from tests.services.icons import ICON_KINDS

SESSION_KEYS = ("username", "auth", "color", "accountID")
LOGGED_OUT = {"username": "", "auth": "", "color": "", "accountID": "0"}


@pytest.fixture
def veyra(services):
    return services.dashboard.account(username="Veyra")


def dashboard_requests(services, name: str, method: str = "GET") -> list:
    return services.dashboard.requests_for(path=API_PATH + name, method=method)


def greeting(window) -> str:
    return texts(window, module_class("description"))[0]


# ----- login, logout and the session check

def log_in(window, username: str, password: str, press_enter: bool = False) -> None:
    fields = [window.driver.find_element(By.NAME, name) for name in ("username", "password")]
    for field, text in zip(fields, (username, password)):
        field.clear()
        field.send_keys(text)
    if press_enter:
        fields[1].send_keys(Keys.ENTER)
    else:
        window.driver.find_element(By.CSS_SELECTOR, "button[type=submit]").click()


def test_login_sends_the_form_byte_for_byte_and_logout_ends_the_session(programs, services):
    player = Account("Mira Ñ&+", "p%ss wörd/~'", 7001, "7001 e2e&k", color="3fa7d6")
    services.dashboard.accounts.append(player)
    window = open_launcher(programs)
    follow(window, "/settings/login")  # the main sidebar's account entry while logged out
    log_in(window, player.username, player.password, press_enter=True)

    wait_for_path(window, "/")
    [login] = dashboard_requests(services, "login.php", "POST")
    assert login.body == b"userName=Mira%20%C3%91%26%2B&password=p%25ss%20w%C3%B6rd%2F~'"
    assert login.header("Content-type") == "application/x-www-form-urlencoded"
    assert stored(window, *SESSION_KEYS) == session_of(player)
    assert player.password not in json.dumps(window.script("return {...localStorage}"), ensure_ascii=False)
    services.dashboard.wait_for_request(lambda r: r.target == f"/{API_PATH}notify.php?auth=7001%20e2e%26k")
    assert greeting(window) == "Hi Mira Ñ&+!"
    assert "/profile-launcher" in link_colours(window)

    follow(window, "/settings")
    follow(window, "/settings/logout")
    window.driver.find_element(By.CSS_SELECTOR, f"{module_class('loginDiv')} button").click()
    wait_for_path(window, "/")
    assert stored(window, *SESSION_KEYS) == LOGGED_OUT
    assert greeting(window) == "Hi guest!"
    assert "/settings/login" in link_colours(window)


def test_refused_logins_show_why_and_keep_the_player_logged_out(programs, services, screenshot):
    window = open_launcher(programs)
    follow(window, "/settings/login")
    login_route = services.dashboard.route(API_PATH + "login.php", "POST")
    cases = [
        ("Veyra", "wrong", {}, "Wrong username or password!"),
        ("Newcomer", "quorvane", {}, "Activate your account!"),
        ("Veyra", "quorvane", dict(status=502, body="<html>Bad gateway</html>", content_type="text/html"),
         "Unexpected error!"),
    ]
    for username, password, answer, error in cases:
        login_route.reset()
        login_route.set(**answer)
        log_in(window, username, password)
        wait_for_text(window, f"{module_class('loginDiv')} h1", error)
        assert stored(window, *SESSION_KEYS) == LOGGED_OUT
        assert window.driver.find_element(By.NAME, "password").get_attribute("value") == password
    screenshot(window, "login-refused")
    assert len(dashboard_requests(services, "login.php", "POST")) == len(cases)


@pytest.mark.parametrize("token, accepted", [
    pytest.param("4217-9c1e5d0b7a3f", True, id="accepted"),
    pytest.param("stale token&x=1", False, id="refused"),
])
def test_session_check_at_start_ends_a_session_the_server_refuses(programs, services, veyra, token, accepted):
    session = {**session_of(veyra), "auth": token}
    session_check = services.dashboard.route(API_PATH + "login.php")
    session_check.hang = True  # until the page is ready to tell when it has taken the answer in
    window = open_launcher(programs, session)
    [check] = services.dashboard.wait_for_request(lambda r: r.method == "GET" and r.path == API_PATH + "login.php")
    assert check.target == f"/{API_PATH}login.php?auth={urllib.parse.quote(token, safe='')}"
    note_replies_taken_in(window)
    session_check.hang = False
    wait_for_reply_taken_in(window, f"/{API_PATH}login.php?")
    assert stored(window, *SESSION_KEYS) == (session if accepted else LOGGED_OUT)
    # The sidebar made at start keeps its entry until it is made again.
    assert "/profile-launcher" in link_colours(window)


# ----- notifications

@pytest.mark.parametrize("enabled", ["true", "false"])
def test_one_summary_notification_per_run_unless_turned_off(programs, services, notifications, veyra, enabled):
    window = open_launcher(programs, {**session_of(veyra), "enable_notifications": enabled})
    wait_for_text(window, module_class("mainPageNotificationsH2"), "New notifications")
    # Each list the page takes in sends this event before any notification it raises for it.
    window.script("window.qvLists = 0; document.addEventListener('notificationChange', () => { qvLists += 1; })")
    visit(window, "/notifications")  # a second list that would raise another one
    services.dashboard.wait_for_request(lambda r: r.target == f"/{API_PATH}notify.php?auth={veyra.auth}", count=2)
    wait_until(lambda: window.script("return qvLists") >= 1, message="the page to take in the second list")
    expected = [("2 new notifications", "You received 2 new notifications!")] if enabled == "true" else []
    assert [(n["summary"], n["body"]) for n in notices_so_far(window, notifications)] == expected


ROW_TEXTS = """
return [...document.querySelectorAll('.notificationDescription')].map(row => [
    [...row.querySelector('h2').childNodes].filter(n => n.nodeType === Node.TEXT_NODE)
        .map(n => n.textContent).join('').trim(),
    row.querySelector('h3')?.textContent ?? null]);
"""


def test_notifications_page_lists_every_entry_and_marks_them_read(programs, services, veyra, screenshot):
    window = open_launcher(programs, session_of(veyra))
    wait_for_text(window, module_class("mainPageNotificationsH2"), "New notifications")
    screenshot(window, "main-page-unread")
    visit(window, "/notifications")
    mark = services.dashboard.wait_for_request(lambda r: (r.query or "").endswith("&readNotifies"))[0]
    assert mark.target == f"/{API_PATH}notify.php?auth={veyra.auth}&readNotifies"
    expected = [
        ["New clan join request", "Someone sent join request to your clan Tarnivel Wardens! 😊"],
        ["Your level was rated", "Congratulations! Your level Ember Caves was rated with 4 stars 🎉"],
        ["Join request was accepted", "Owner of clan Night Owls accepted your join request! 😀"],
        ["You were unbanned", "Moderator unbanned commenting levels to you! 🥳"],
        ["Someone joined clan", "Someone joined your clan Tarnivel Wardens! 😱"],
        ["You were kicked", "You were kicked from clan Glass Foxes by its owner! 😔"],
        ["Your level was unrated", "Your level Old Mill lost rate 😢"],
    ]
    wait_until(lambda: window.script(ROW_TEXTS) == expected, message="the notification rows")
    assert all(entry["checked"] for entry in services.dashboard.notifications[veyra.account_id])
    screenshot(window, "notifications")


# ----- profile pages

def icon_url(kind: str, value) -> str:
    # The sample's colours, with the glow it has on.
    return f"https://127.0.0.1:47803/icon.png?type={kind}&value={value}&color1=12&color2=9&glow=1&color3=3"


def shown_icons(window) -> list:
    """The address of every icon picture on the page, once all have loaded; None while any has not."""
    return window.script("const images = [...document.querySelectorAll('img')];"
                         "return images.every(i => i.complete && i.naturalWidth === 48)"
                         " ? images.map(i => i.src) : null")


@pytest.mark.parametrize("profile_type, route, clan", [
    ("0", "/profile-gd", False),
    ("1", "/profile-launcher", True),
    ("2", "/profile-pellin", True),
])
def test_profile_pages_show_the_profile_with_icons_from_the_icon_service(programs, services, veyra, screenshot,
                                                                       profile_type, route, clan):
    sample = services.dashboard.profiles[veyra.account_id]
    window = open_launcher(programs, {**session_of(veyra), "profile_type": profile_type})
    follow(window, route)  # the main sidebar's account entry

    wait_for_text(window, ".usernameDiv h1", "Veyra")
    assert texts(window, ".profileStat") == ["1843", "212", "5120", "87", "143", "9", "14"]
    assert texts(window, ".profilePost h3") == [post["post"] for post in sample["posts"]]
    clan_names = window.driver.find_elements(By.CSS_SELECTOR, ".mainUsername h2")
    assert [(c.text, c.value_of_css_property("color")) for c in clan_names] == \
        ([("Tarnivel Wardens", "rgb(63, 167, 214)")] if clan else [])

    wanted = {icon_url(kind, sample["icons"][kind] or 1) for kind in ICON_KINDS}
    icons = wait_until(lambda: shown_icons(window), message="the icons to load")
    assert set(icons) == wanted
    asked = {services.icons.url(r.target.lstrip("/")) for r in services.icons.requests}
    assert wanted <= asked
    screenshot(window, route.strip("/"))


# The header skeleton's bars and the icon row they stand for, as page rectangles [left, top, right, bottom].
_HEADER_SKELETON = """
const box = (element) => { const r = element.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
return {bars: [...document.querySelectorAll('.profileHeaderSkeleton .skeletonSpan')].map(box),
        icons: box(document.querySelector('.headerIcons'))};
"""


def covered(inner, outer) -> float:
    """How much of rectangle `inner` lies within `outer`, as a share of its area."""
    width = min(inner[2], outer[2]) - max(inner[0], outer[0])
    height = min(inner[3], outer[3]) - max(inner[1], outer[1])
    area = (inner[2] - inner[0]) * (inner[3] - inner[1])
    return max(width, 0) * max(height, 0) / area if area > 0 else 0.0


@pytest.mark.parametrize("theme", ["Default", "Mica"])
@pytest.mark.parametrize("style, route, bars", [
    ("Launcher style 1", "/profile-launcher", 2),
    ("Launcher style 2", "/profile-pellin", 1),
])
def test_the_header_skeleton_covers_the_icon_row_while_the_profile_loads(
        programs, services, veyra, screenshot, style, route, bars, theme):
    window = open_launcher(programs, session_of(veyra))
    follow(window, "/settings")
    choose(window, PROFILE_STYLE_ROW, style)
    choose(window, THEME_ROW, theme)
    profile = services.dashboard.route(API_PATH + "profile.php")
    profile.hang = True  # the page loads until the test is done looking
    follow(window, "/")
    follow(window, route)  # the main sidebar's account entry
    profile.wait_until_held()

    shown = window.script(_HEADER_SKELETON)
    screenshot(window, f"{route.strip('/')}-loading-{theme.lower()}")
    assert len(shown["bars"]) == bars
    for left, top, right, bottom in shown["bars"]:
        assert right - left > 0 and bottom - top > 0, shown
    # The last bar stands for the icon row: it covers the row, and where a bar of its own stands for
    # the name box, little besides.
    icon_bar = shown["bars"][-1]
    assert covered(shown["icons"], icon_bar) > 0.95, shown
    if bars == 2:
        assert covered(icon_bar, shown["icons"]) > 0.95, shown


def test_replies_load_on_demand_and_a_failed_request_can_be_tried_again(programs, services, veyra, screenshot):
    window = open_launcher(programs, session_of(veyra))
    follow(window, "/profile-launcher")
    wait_for_text(window, ".usernameDiv h1", "Veyra")
    replies = services.dashboard.route(API_PATH + "replies.php", "POST")
    assert replies.requests() == []

    def spinning() -> bool:
        return window.script("return getComputedStyle(document.querySelector('#profilePostSpinner901 svg')).opacity"
                             " !== '0'")

    # Held unanswered, so the spinner turns until the test lets the error page through.
    replies.set(status=500, body="<html>Internal error</html>", content_type="text/html", hang=True)
    button = window.driver.find_elements(By.CSS_SELECTOR, ".profileReplyButton")[0]
    button.click()
    replies.wait_until_held()
    wait_until(spinning, message="the spinner to turn")
    replies.hang = False
    wait_until(lambda: not spinning(), message="the spinner to stop")
    assert window.driver.find_elements(By.ID, "profilePostReplies901") == []

    replies.reset()
    button.click()
    wait_until(lambda: texts(window, "#profilePostReplies901 h3") == ["Those lava jumps are brutal.", "Finally! GG"],
               message="the replies")
    assert texts(window, "#profilePostReplies901 h2") == ["Orrin", "Mila"]
    wait_until(lambda: not spinning(), message="the spinner to stop")
    screenshot(window, "profile-replies")

    button.click()
    wait_until(lambda: texts(window, "#profilePostReplies901 h3") == ["", ""], message="the replies to hide")
    button.click()
    wait_until(lambda: texts(window, "#profilePostReplies901 h2") == ["Orrin", "Mila"], message="the replies again")
    assert [r.body for r in replies.requests()] == [b"commentID=901", b"commentID=901"]
    assert not spinning()


# ----- server text

MARKUP = '<img src=x onerror="window.qvInjected=1"><b>Ember</b>'


def test_server_markup_shows_as_text_and_runs_nothing(programs, services, notifications, veyra):
    dashboard = services.dashboard
    profile = dashboard.profiles[veyra.account_id]
    profile["userName"] = MARKUP
    profile["clan"]["name"] = MARKUP
    profile["posts"][0]["post"] = MARKUP
    dashboard.replies[901] = [{"account": {"username": MARKUP}, "body": MARKUP, "timestamp": SAMPLE_TIME}]
    dashboard.notifications[veyra.account_id] = [
        {"action": {"type": 1, "v1": {"name": MARKUP}, "v3": 4}, "time": SAMPLE_TIME, "checked": False},
        {"action": {"type": 3, "v2": {"clan": MARKUP}}, "time": SAMPLE_TIME, "checked": True},
    ]
    window = open_launcher(programs, {**session_of(veyra), "username": MARKUP})

    # One unread entry: the summary names its level, escaped for the notification server's markup.
    [summary] = notifications.wait_for_notifications(1)
    assert (summary["summary"], summary["body"]) == \
        ("Your level was rated", f"Congratulations! Your level {html.escape(MARKUP)} was rated with 4 stars 🎉")
    assert greeting(window) == f"Hi {MARKUP}!"

    visit(window, "/notifications")
    wait_until(lambda: [description for _, description in window.script(ROW_TEXTS)] == [
        f"Congratulations! Your level {MARKUP} was rated with 4 stars 🎉",
        f"Someone sent join request to your clan {MARKUP}! 😊"], message="the rows")

    follow(window, "/")
    follow(window, "/profile-launcher")
    wait_for_text(window, ".usernameDiv h1", MARKUP)
    assert texts(window, ".mainUsername h2") == [MARKUP]
    assert texts(window, ".profilePost h3")[0] == MARKUP
    window.driver.find_elements(By.CSS_SELECTOR, ".profileReplyButton")[0].click()
    wait_until(lambda: texts(window, "#profilePostReplies901 h3") == [MARKUP], message="the reply")
    assert texts(window, "#profilePostReplies901 h2") == [MARKUP]

    assert window.script("return window.qvInjected === undefined"
                         " && document.querySelectorAll('img[src=\"x\"], b').length === 0")
