"""Driving the launcher's pages as a player does: opening the launcher over stored preferences,
following links, choosing in the settings page, pressing the launch block and the game settings
buttons, and reading what the page shows and which notifications it sent.

Page styles are CSS modules, so their class names carry a hash ("_settingDiv_6eqb8_37");
`module_class("settingDiv")` selects them by the name the stylesheet gives.
"""

from __future__ import annotations

from typing import Optional

from selenium.common.exceptions import NoSuchWindowException, WebDriverException
from selenium.webdriver.common.by import By
from selenium.webdriver.remote.webelement import WebElement

from tests.e2e.harness import Programs, Window, wait_until

ACTIVE_LINK = "var(--accent-color)"
IDLE_LINK = "#C7C6CA"

# The rows of the launcher settings page, in their order on the page.
NOTIFICATIONS_ROW, PROFILE_STYLE_ROW, LANGUAGE_ROW, THEME_ROW, ACCENT_ROW, VERSION_ROW = range(6)


def module_class(name: str) -> str:
    return f'[class*="_{name}_"]'


def session_of(account) -> dict:
    """The stored preferences of a player logged in as `account` (a dashboard `Account`)."""
    return {"username": account.username, "auth": account.auth, "color": account.color,
            "accountID": str(account.account_id)}


_START_OVER = """
for (const [key, value] of Object.entries(arguments[0])) localStorage.setItem(key, value);
window.__qvBeforeReload = true;
setTimeout(() => location.reload(), 0);
"""


def _started_over(window: Window) -> bool:
    try:
        return window.script("return window.__qvBeforeReload === undefined"
                             " && typeof window.__QUORVANE__ === 'object'")
    except WebDriverException:  # between two documents
        return False


# Counts the view transitions under way; a navigation starts its own before the address changes.
_COUNT_TRANSITIONS = """
if (document.startViewTransition && window.qvTransitions === undefined) {
    const start = document.startViewTransition.bind(document);
    window.qvTransitions = 0;
    document.startViewTransition = (update) => {
        const transition = start(update);
        qvTransitions += 1;
        transition.finished.finally(() => { qvTransitions -= 1; });
        return transition;
    };
} else if (window.qvTransitions === undefined) {
    window.qvTransitions = 0;
}
"""


def open_launcher(programs: Programs, storage: Optional[dict] = None) -> Window:
    """Starts the launcher and waits for its window. With `storage`, those preferences are stored and
    the pages start once more over them, as at the next start of a player who has them."""
    window = programs.start()
    if storage:
        window.script(_START_OVER, storage)
        wait_until(lambda: _started_over(window), message="the pages to start again")
        # The window still shows from the first start; the new pages are there once their layout is.
        wait_until(lambda: window.script("return document.querySelector(arguments[0]) !== null",
                                         module_class("sidebar")), message="the pages' layout")
    wait_until(window.is_visible, message="the window to show")
    window.script(_COUNT_TRANSITIONS)
    return window


def close(window: Window) -> int:
    """Presses the title bar's close button; answers the exit code."""
    button = window.driver.find_element(By.CSS_SELECTOR, ".titleButtonClose")
    try:
        button.click()
    except NoSuchWindowException:  # the window went while the driver waited for the click to end
        pass
    return window.exit_code()


def stored(window: Window, *keys: str) -> dict:
    return {key: window.local_storage(key) for key in keys}


# ----- navigation

def path(window: Window) -> str:
    return window.script("return location.pathname")


def wait_for_path(window: Window, expected: str) -> None:
    """Waits for the router to show `expected` and for the cross-fade to it to end."""
    wait_until(lambda: path(window) == expected, message=f"the page {expected}")
    settle(window)


def settle(window: Window) -> None:
    """Waits for the cross-fade of a navigation to end: while it runs, its overlay takes the clicks."""
    wait_until(lambda: window.script("return window.qvTransitions === 0"), message="the view transition to end")


def link(window: Window, href: str) -> WebElement:
    return wait_until(lambda: window.driver.find_elements(By.CSS_SELECTOR, f'a[href="{href}"]'),
                      message=f"a link to {href}")[0]


def follow(window: Window, href: str) -> None:
    """Clicks the first link to `href` (its content when the link makes no box of its own)."""
    target = link(window, href)
    if window.script("return getComputedStyle(arguments[0]).display === 'contents'", target):
        target = target.find_element(By.XPATH, "./*")
    target.click()
    wait_for_path(window, href)


def visit(window: Window, href: str) -> None:
    """Goes to a route no link of the pages leads to, through a link the router handles."""
    window.script("const a = document.createElement('a'); a.href = arguments[0];"
                  "document.getElementById('launcher-contents').append(a); a.click(); a.remove();", href)
    wait_for_path(window, href)


def link_colours(window: Window) -> dict:
    """href -> icon colour of each sidebar link."""
    return window.script(
        "return Object.fromEntries([...document.querySelectorAll(arguments[0] + ' a')]"
        ".map(a => [a.getAttribute('href'), a.querySelector('svg').getAttribute('stroke')]))",
        module_class("sidebar"))


# ----- reading

def texts(window: Window, css: str) -> list:
    """The rendered texts of the elements matching `css`, in document order."""
    return [element.text for element in window.driver.find_elements(By.CSS_SELECTOR, css)]


def wait_for_text(window: Window, css: str, expected: str, timeout: float = 60.0) -> None:
    wait_until(lambda: expected in texts(window, css), timeout, f"{expected!r} in {css}")


def accent_rule(window: Window) -> str:
    """The page's rule of the system accent colour."""
    return window.script("return document.getElementById('accent-color').textContent")


# ----- the launcher settings page

def setting_row(window: Window, index: int) -> WebElement:
    rows = wait_until(lambda: window.driver.find_elements(By.CSS_SELECTOR, module_class("settingDiv")),
                      message="the settings rows")
    return rows[index]


def choose(window: Window, row: int, label: str) -> None:
    """Opens the list of a settings row and picks the entry shown as `label`."""
    setting_row(window, row).find_element(By.CSS_SELECTOR, ".svelte-select").click()
    entries = wait_until(lambda: [e for e in window.driver.find_elements(By.CSS_SELECTOR, ".svelte-select-list .item")
                                  if e.get_attribute("textContent") == label], message=f"the entry {label!r}")
    entries[0].click()
    wait_until(lambda: chosen(window, row) == label, message=f"{label!r} to be chosen")


def chosen(window: Window, row: int) -> str:
    return setting_row(window, row).find_element(By.CSS_SELECTOR, ".selected-item").get_attribute("textContent")


def switch(window: Window, row: int) -> WebElement:
    return setting_row(window, row).find_element(By.CSS_SELECTOR, "button[role=switch]")


# ----- the launch block and the game settings page

# Titles of the game flow's notifications, as the fake notification server receives them.
INSTALLED = "Game was installed"
UPDATED = "Game was updated"
DELETED = "Game was deleted"
FOUND_UPDATE = "New game update"
REPAIRED = "Game files repaired"
VERIFIED = "Game files checked"
START_FAILED = "Game did not start"

# The launch block as (icon, takes presses, striped overlay shown).
INSTALL = ("arrow-down-to-line", True, False)
PLAY = ("play", True, False)
RUNNING = ("play", False, True)

_LAUNCH_BLOCK = """
const overlay = document.getElementById('play-button-animation');
if (!overlay) return null;
const button = overlay.parentElement;
const icon = [...(button.querySelector('svg.lucide')?.classList ?? [])]
    .find((name) => name.startsWith('lucide-') && name !== 'lucide-icon');
return [icon ? icon.slice(7) : null, button.className.includes('isAvailable'), overlay.className.includes('show')];
"""


def launch_block(window: Window) -> tuple:
    return tuple(window.script(_LAUNCH_BLOCK) or ())


def wait_for_launch_block(window: Window, view: tuple, timeout: float = 60.0) -> None:
    wait_until(lambda: launch_block(window) == view, timeout,
               f"the launch block to show {view} (shows {launch_block(window)})")


def press_play(window: Window) -> None:
    window.driver.find_element(By.ID, "play-button-animation").find_element(By.XPATH, "..").click()


def notice_titles(notifications) -> list:
    return [n["summary"] for n in notifications.notifications]


def wait_for_notice(notifications, title: str, count: int = 1, timeout: float = 120.0) -> None:
    wait_until(lambda: notice_titles(notifications).count(title) >= count, timeout,
               f"notification {title!r} (got {notice_titles(notifications)})")


# ----- later events that show what the page did not do

_RECORD_CONSOLE = """
if (window.qvConsole === undefined) {
    window.qvConsole = [];
    for (const level of ['log', 'error']) {
        const original = console[level].bind(console);
        console[level] = (...args) => { qvConsole.push([level, args.map(String).join(' ')]); original(...args); };
    }
}
"""

# The console line of each look of the page's process poll, which asks the launcher twice a second
# whether the game runs while it does and after a start that failed.
PROCESS_CHECK = "Game checked..."


def record_console(window: Window) -> None:
    """Keeps the page's console lines from now on (the launcher writes none to its log)."""
    window.script(_RECORD_CONSOLE)


def console_lines(window: Window, level: str = "log") -> list:
    return [text for kind, text in window.script("return window.qvConsole") if kind == level]


def wait_for_process_checks(window: Window, count: int = 2, timeout: float = 60.0) -> None:
    """Waits until the page's process poll has looked `count` more times (needs record_console).
    A press of the launch block that went on to start the game stops the poll first and starts it
    again only once the start has been answered, so these looks come after any such start."""
    def checks() -> int:
        return console_lines(window).count(PROCESS_CHECK)
    wanted = checks() + count
    wait_until(lambda: checks() >= wanted, timeout, f"{count} more looks of the process poll")


PROBE = "quorvane e2e probe"


def notices_so_far(window: Window, notifications) -> list:
    """The notifications the page has asked for so far, as the fake server received them. A probe
    sent through the same bridge and connection to the desktop afterwards reaches the server after
    them; those before it are answered, the probes left out."""
    window.invoke("plugin:notification|notify", {"options": {"title": PROBE, "body": ""}})
    received = notifications.notifications
    last = max(i for i, n in enumerate(received) if n["summary"] == PROBE)
    return [n for n in received[:last] if n["summary"] != PROBE]


def game_setting_button(window: Window, title: str) -> WebElement:
    """The button of the game settings row with that title, once it takes presses."""
    locate = (By.XPATH, f"//h2[.='{title}']/../following-sibling::button")
    return wait_until(lambda: next((b for b in window.driver.find_elements(*locate) if b.is_enabled()), None),
                      message=f"{title!r} to take presses")


# Notes the address of each reply whose JSON body the page has read, once the page has acted on it:
# a timer set when the body is decoded runs only after every promise callback waiting on it.
_NOTE_REPLIES_TAKEN_IN = """
if (window.qvTakenIn === undefined) {
    window.qvTakenIn = [];
    const json = Response.prototype.json;
    Response.prototype.json = function () {
        const url = this.url;
        const decoded = json.call(this);
        const note = () => setTimeout(() => qvTakenIn.push(url), 0);
        decoded.then(note, note);
        return decoded;
    };
}
"""


def note_replies_taken_in(window: Window) -> None:
    """Notes from now on each service reply the page has read and acted on."""
    window.script(_NOTE_REPLIES_TAKEN_IN)


def wait_for_reply_taken_in(window: Window, address_part: str, timeout: float = 60.0) -> None:
    """Waits until the page has acted on a reply whose address holds `address_part` (needs
    note_replies_taken_in before the reply arrives)."""
    wait_until(lambda: any(address_part in url for url in window.script("return qvTakenIn")), timeout,
               f"the page to take in the reply of {address_part}")
