"""The launcher's pages as a player uses them: the launch block on the main page, the game settings
page, and the notifications they send (read from the fake notification server)."""

from __future__ import annotations

from selenium.common.exceptions import (ElementClickInterceptedException, ElementNotInteractableException,
                                        NoSuchElementException)
from selenium.webdriver.common.by import By

from tests.e2e.harness import wait_until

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

_BUTTON = """
const overlay = document.getElementById('play-button-animation');
if (!overlay) return null;
const button = overlay.parentElement;
const icon = [...(button.querySelector('svg.lucide')?.classList ?? [])]
    .find((name) => name.startsWith('lucide-') && name !== 'lucide-icon');
return [icon ? icon.slice(7) : null, button.className.includes('isAvailable'), overlay.className.includes('show')];
"""


def button(window) -> tuple:
    return tuple(window.script(_BUTTON) or ())


def wait_for_button(window, view: tuple, timeout: float = 30.0) -> None:
    wait_until(lambda: button(window) == view, timeout, f"the launch block to show {view} (shows {button(window)})")


def press_play(window) -> None:
    window.driver.find_element(By.ID, "play-button-animation").find_element(By.XPATH, "..").click()


def titles(notifications) -> list:
    return [n["summary"] for n in notifications.notifications]


def wait_for_notice(notifications, title: str, count: int = 1, timeout: float = 60.0) -> None:
    wait_until(lambda: titles(notifications).count(title) >= count, timeout,
               f"notification {title!r} (got {titles(notifications)})")


def click(window, by: str, selector: str, what: str) -> None:
    """Click once the element takes the click (a page may still be fading in)."""
    def attempt():
        try:
            window.driver.find_element(by, selector).click()
            return True
        except (ElementNotInteractableException, ElementClickInterceptedException, NoSuchElementException):
            return False
    wait_until(attempt, 15, what)


def go_to(window, link_selector: str, path: str) -> None:
    click(window, By.CSS_SELECTOR, link_selector, f"the link to {path}")
    wait_until(lambda: window.script("return location.pathname") == path, 15, f"the page {path}")


def open_game_settings(window) -> None:
    # The link on the main page takes no box of its own (display: contents); its content takes the click.
    go_to(window, 'a[href="/settings"] > *', "/settings")
    go_to(window, 'a[href="/settings/game"]', "/settings/game")


def setting_button(window, title: str) -> tuple:
    """The locator of the button of the game settings row with that title, once it takes presses."""
    locate = (By.XPATH, f"//h2[.='{title}']/../following-sibling::button")
    wait_until(lambda: any(b.is_enabled() for b in window.driver.find_elements(*locate)), 15,
               f"{title!r} to be enabled")
    return locate


def press_setting(window, title: str) -> None:
    click(window, *setting_button(window, title), f"the button {title!r}")
