"""The fake dashboard API: login.php, notify.php, profile.php, replies.php, with sample data."""

from __future__ import annotations

import copy
import dataclasses
from typing import Optional

from .fake_http import FakeService, Request, json_body

DASHBOARD_PORT = 47802
# The folder the API lives in, as in the address compiled into test builds (".../api/").
API_PATH = "api/"
JSON = "application/json"


@dataclasses.dataclass
class Account:
    username: str
    password: str
    account_id: int
    auth: str
    color: str = "ffffff"
    activated: bool = True


SAMPLE_TIME = 1_733_000_000


def sample_accounts() -> list:
    return [
        Account("Veyra", "quorvane", 4217, "4217-9c1e5d0b7a3f", color="d67f3f"),
        Account("Newcomer", "quorvane", 5120, "5120-0d4c8a2e6b1f", color="7fb8d6", activated=False),
    ]


def sample_notifications() -> list:
    """One of each kind; the first two are unread."""
    t = SAMPLE_TIME
    return [
        {"action": {"type": 3, "v2": {"clan": "Tarnivel Wardens"}}, "time": t - 600, "checked": False},
        {"action": {"type": 1, "v1": {"name": "Ember Caves"}, "v3": 4}, "time": t - 3600, "checked": False},
        {"action": {"type": 6, "v1": 1, "v2": {"clan": "Night Owls"}}, "time": t - 86_400, "checked": True},
        {"action": {"type": 2, "v1": 4, "v3": 0}, "time": t - 2 * 86_400, "checked": True},
        {"action": {"type": 4, "v1": 1, "v2": {"clan": "Tarnivel Wardens"}}, "time": t - 3 * 86_400,
         "checked": True},
        {"action": {"type": 5, "v2": {"clan": "Glass Foxes"}}, "time": t - 40 * 86_400, "checked": True},
        {"action": {"type": 1, "v1": {"name": "Old Mill"}}, "time": t - 400 * 86_400, "checked": True},
    ]


def sample_profile(account: Account) -> dict:
    t = SAMPLE_TIME
    return {
        "userName": account.username,
        "stats": {"stars": 1843, "moons": 212, "diamonds": 5120, "goldCoins": 87, "userCoins": 143,
                  "demons": 9, "creatorPoints": 14},
        "icons": {
            "currentIcon": {"iconID": 12, "iconType": 0},
            "cube": 12, "ship": 3, "ball": 0, "ufo": 5, "wave": 7, "robot": 2, "spider": 4,
            "swing": 1, "jetpack": 1,
            "colors": {"mainColor": 12, "secondaryColor": 9, "glowColor": 3},
            "glow": True,
        },
        "clan": {"name": "Tarnivel Wardens", "color": "3fa7d6"},
        "posts": [
            {"commentID": 901, "post": "First flight through the Ember Caves!", "likes": 12, "dislikes": 2,
             "timestamp": t - 7200},
            {"commentID": 902, "post": "Anyone up for a co-op run tonight?", "likes": 3, "dislikes": 5,
             "timestamp": t - 5 * 86_400},
            {"commentID": 903, "post": "Готовлю новый уровень — скоро!", "likes": 0, "dislikes": 0,
             "timestamp": t - 420 * 86_400},
        ],
    }


def sample_replies() -> dict:
    t = SAMPLE_TIME
    return {
        901: [{"account": {"username": "Orrin"}, "body": "Those lava jumps are brutal.", "timestamp": t - 3600},
              {"account": {"username": "Mila"}, "body": "Finally! GG", "timestamp": t - 1800}],
        902: [],
        903: [{"account": {"username": "Orrin"}, "body": "Жду!", "timestamp": t - 400 * 86_400}],
    }


class DashboardService(FakeService):
    """Routes, under API_PATH ("api/login.php"): POST "login.php" (form userName, password),
    GET "login.php?auth=", GET "notify.php?auth=[&readNotifies]", GET "profile.php?accountID=",
    POST "replies.php" (commentID).

    State a test may change at any time (reset() restores the samples):
      accounts       list of `Account`; a token is valid when it equals an account's `auth`
      notifications  account id -> list of entries as served ("counts.new" counts the unread ones)
      profiles       account id -> profile object
      replies        comment id -> list of replies
    """

    def __init__(self, port: int = DASHBOARD_PORT, verbose: bool = False):
        super().__init__("dashboard", port, verbose=verbose)
        self.add_route(API_PATH + "login.php", self._login, method="POST", content_type=JSON)
        self.add_route(API_PATH + "login.php", self._session, content_type=JSON)
        self.add_route(API_PATH + "notify.php", self._notify, content_type=JSON)
        self.add_route(API_PATH + "profile.php", self._profile, content_type=JSON)
        self.add_route(API_PATH + "replies.php", self._replies, method="POST", content_type=JSON)
        self._load_samples()

    @property
    def base_url(self) -> str:
        return super().base_url + API_PATH

    def _load_samples(self) -> None:
        self.accounts = sample_accounts()
        self.notifications = {a.account_id: sample_notifications() for a in self.accounts}
        self.profiles = {a.account_id: sample_profile(a) for a in self.accounts}
        self.replies = sample_replies()

    def reset(self) -> None:
        super().reset()
        self._load_samples()

    def account(self, username: Optional[str] = None, auth: Optional[str] = None) -> Optional[Account]:
        for account in self.accounts:
            if (username is None or account.username == username) and (auth is None or account.auth == auth):
                return account
        return None

    def _login(self, request: Request):
        form = request.form()
        account = self.account(username=form.get("userName"))
        if account is None or account.password != form.get("password"):
            return json_body({"success": False, "error": "-1"})
        if not account.activated:
            return json_body({"success": False, "error": "-2"})
        return json_body({"success": True, "user": account.username, "auth": account.auth,
                          "color": account.color, "accountID": account.account_id})

    def _session(self, request: Request):
        token = request.query_value("auth")
        return json_body({"success": bool(token) and self.account(auth=token) is not None})

    def _notify(self, request: Request):
        token = request.query_value("auth")
        account = self.account(auth=token) if token else None
        if account is None:
            return json_body({"success": False})
        entries = self.notifications.setdefault(account.account_id, [])
        if any(key == "readNotifies" for key, _ in request.query_items()):
            for entry in entries:
                entry["checked"] = True
            return json_body({"success": True})
        unread = sum(1 for e in entries if not e.get("checked"))
        return json_body({"success": True, "notifies": copy.deepcopy(entries), "counts": {"new": unread}})

    def _profile(self, request: Request):
        try:
            profile = self.profiles.get(int(request.query_value("accountID", "")))
        except ValueError:
            profile = None
        if profile is None:
            return json_body({"success": False})
        return json_body({"success": True, "profile": profile})

    def _replies(self, request: Request):
        try:
            comment = int(request.form().get("commentID", ""))
        except ValueError:
            comment = None
        return json_body({"replies": self.replies.get(comment, [])})
