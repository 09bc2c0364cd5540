// The account session: the stored token and what goes with it, the login request and the check of
// the stored session at start.
//
// Logged in means exactly: the stored `auth` is a non-empty text. The password lives only in the
// login form and in the body of the one request that carries it; it is never stored or logged.
import { goto } from '$app/navigation';
import { getNotifications } from '../notifications/index.js';
import { FORM_HEADERS, encodeComponent, isObject, requestDashboard, textOf } from './dashboard.js';

/**
 * Shared by every login page of the run, so that a page created while a request is in flight shows
 * the spinner, and the page shown when it ends shows the outcome.
 *   inFlight  a login request is pending; further presses do nothing
 *   failure   the last failed login as { id, reason }; `reason` names the text under
 *             `settings.error` in the page's table. `id` grows with each failure, so a page can
 *             tell a failure that happened while it was shown from one that it was created after.
 */
export const loginState = $state({ inFlight: false, failure: null });

let failures = 0;

export function isLoggedIn() {
  return (localStorage.getItem('auth') ?? '') !== '';
}

function storeSession(username, auth, color, accountID) {
  localStorage.setItem('username', username);
  localStorage.setItem('auth', auth);
  localStorage.setItem('color', color);
  localStorage.setItem('accountID', accountID);
}

/** Ends the session locally. Pages already shown keep what they show until they are made again. */
export function logout() {
  storeSession('', '', '', '0');
}

const LOGIN_ERRORS = { '-1': 'wrongLoginOrPassword', '-2': 'activateAccount' };

/** The error text for a refused login; the API's codes are texts, so the number -1 is unexpected. */
export function loginErrorReason(error) {
  return typeof error === 'string' && Object.hasOwn(LOGIN_ERRORS, error)
    ? LOGIN_ERRORS[error]
    : 'unexpectedError';
}

export function loginRequestBody(userName, password) {
  return `userName=${encodeComponent(userName)}&password=${encodeComponent(password)}`;
}

// A "success" that carries no token would leave us logged out while claiming otherwise. A token the
// server sends as a number is taken as its text.
function acceptedToken(reply) {
  return isObject(reply) && reply.success === true ? textOf(reply.auth) : '';
}

/**
 * Logs in with the two field values (taken as typed, not trimmed). Does nothing while a login is in
 * flight or when either value is empty. On success stores the session, fetches the notifications
 * and goes to "/"; on any failure clears the session and records the failure in `loginState`.
 * Never rejects.
 */
export async function login(userName, password) {
  if (loginState.inFlight) return;
  if (encodeComponent(userName) === '' || encodeComponent(password) === '') return;

  loginState.inFlight = true;
  let reply;
  try {
    reply = await requestDashboard('login.php', {
      method: 'POST',
      headers: FORM_HEADERS,
      body: loginRequestBody(userName, password),
    });
  } catch {
    reply = undefined;
  } finally {
    loginState.inFlight = false;
  }

  const token = acceptedToken(reply);
  if (token !== '') {
    storeSession(textOf(reply.user), token, textOf(reply.color), textOf(reply.accountID) || '0');
    getNotifications();
    goto('/').catch(() => {});
    return;
  }
  logout();
  failures += 1;
  loginState.failure = {
    id: failures,
    reason: isObject(reply) ? loginErrorReason(reply.error) : 'unexpectedError',
  };
}

/**
 * The check of the stored session, run once at start without being awaited. Sends nothing when
 * logged out. A JSON reply whose `success` is not true (a list, a number or null has none) ends
 * the session, but only while that token is still the stored one: a login that completed meanwhile
 * stays. No reply, or a body that is not JSON, keeps the session.
 */
export function checkIfPlayerIsLoggedIn() {
  const token = localStorage.getItem('auth') ?? '';
  if (token === '') return;
  requestDashboard(`login.php?auth=${encodeComponent(token)}`)
    .then((reply) => {
      const accepted = isObject(reply) && reply.success === true;
      if (!accepted && localStorage.getItem('auth') === token) logout();
    })
    .catch(() => {});
}
