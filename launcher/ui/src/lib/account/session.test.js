import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { goto } from '$app/navigation';
import { DASHBOARD_API_URL, initializeVariables } from '../settings.js';
import { heldReply, installFakeFetch, json, networkError, settle, text } from '$test/fakes.js';
import { installFakeBridge } from '$test/native.js';
import { checkSession, login, loginRequestBody, loginState, logout } from './index.js';

vi.mock('$app/navigation', () => ({ goto: vi.fn(() => Promise.resolve()) }));

const SESSION = { username: 'Veyra', auth: 'tok-1', color: 'd67f3f', accountID: '4217' };
const storedSession = () =>
  Object.fromEntries(
    ['username', 'auth', 'color', 'accountID'].map((k) => [k, localStorage.getItem(k)]),
  );
const LOGGED_OUT = { username: '', auth: '', color: '', accountID: '0' };

function storeSession(session) {
  for (const [key, value] of Object.entries(session)) localStorage.setItem(key, value);
}

let fetch;
beforeEach(() => {
  localStorage.clear();
  initializeVariables();
  installFakeBridge();
  fetch = installFakeFetch();
  loginState.inFlight = false;
  loginState.failure = null;
  vi.mocked(goto).mockClear();
});
afterEach(() => {
  vi.unstubAllGlobals();
  delete window.__QUORVANE__;
});

const loginRequests = () => fetch.requests.filter((r) => r.url === `${DASHBOARD_API_URL}login.php`);

describe('login request', () => {
  it.each([
    ['plain', 'Veyra', 'quorvane', 'userName=Veyra&password=quorvane'],
    ['space, ampersand, plus', 'a b', 'x&y+z', 'userName=a%20b&password=x%26y%2Bz'],
    ['kept marks', "-_.!~*'()", 'p', "userName=-_.!~*'()&password=p"],
    ['other marks', '=?/#%', 'p', 'userName=%3D%3F%2F%23%25&password=p'],
    ['non-ASCII as UTF-8 bytes', 'Вя', 'ü€', 'userName=%D0%92%D1%8F&password=%C3%BC%E2%82%AC'],
    ['emoji and lone surrogate', '😀', 'a\ud800', 'userName=%F0%9F%98%80&password=a%EF%BF%BD'],
    ['spaces only are not empty', '   ', ' ', 'userName=%20%20%20&password=%20'],
  ])('encodes %s byte for byte', async (_, user, password, body) => {
    await login(user, password);
    expect(loginRequests()).toEqual([
      {
        url: `${DASHBOARD_API_URL}login.php`,
        method: 'POST',
        headers: { 'Content-type': 'application/x-www-form-urlencoded' },
        body,
      },
    ]);
    expect(loginRequestBody(user, password)).toBe(body);
  });

  it.each([
    ['', 'pw'],
    ['user', ''],
    ['', ''],
  ])('sends nothing for %j / %j and leaves a shown error as it is', async (user, password) => {
    loginState.failure = { id: 7, reason: 'activateAccount' };
    await login(user, password);
    expect(fetch).not.toHaveBeenCalled();
    expect(loginState).toEqual({ inFlight: false, failure: { id: 7, reason: 'activateAccount' } });
  });

  it('sends one request for a double press', async () => {
    const held = heldReply();
    fetch.answer = () => held.promise;
    const first = login('Veyra', 'quorvane');
    const second = login('Veyra', 'quorvane');
    await settle();
    expect(loginState.inFlight).toBe(true);
    held.release(json({ success: true, user: 'Veyra', auth: 't', color: '', accountID: 1 }));
    await Promise.all([first, second]);
    expect(loginRequests()).toHaveLength(1);
    expect(loginState.inFlight).toBe(false);
  });
});

describe('login reply', () => {
  it('stores the session, fetches the notifications and goes home', async () => {
    fetch.answer = (r) =>
      r.url.includes('login.php')
        ? json({ success: true, user: 'Veyra', auth: 'tok-1', color: 'd67f3f', accountID: 4217 })
        : json({ success: false });
    await login('veyra', 'quorvane');
    await settle();
    expect(storedSession()).toEqual(SESSION);
    expect(fetch.requests.map((r) => r.url)).toContain(`${DASHBOARD_API_URL}notify.php?auth=tok-1`);
    expect(goto).toHaveBeenCalledWith('/');
    expect(loginState).toEqual({ inFlight: false, failure: null });
  });

  it.each([
    [12345, '12345'],
    [0, '0'],
  ])('takes a token sent as the number %j as its text', async (auth, stored) => {
    fetch.answer = () =>
      json({ success: true, user: 'Veyra', auth, color: 'd67f3f', accountID: 4217 });
    await login('veyra', 'quorvane');
    expect(storedSession()).toEqual({ ...SESSION, auth: stored });
    expect(goto).toHaveBeenCalledWith('/');
  });

  it.each([
    ['wrong user or password', 'wrongLoginOrPassword', json({ success: false, error: '-1' })],
    ['account not activated', 'activateAccount', json({ success: false, error: '-2' })],
    ['error as the number -1', 'unexpectedError', json({ success: false, error: -1 })],
    ['another error text', 'unexpectedError', json({ success: false, error: '-3' })],
    ['no success field', 'wrongLoginOrPassword', json({ error: '-1' })],
    [
      'success without a token',
      'unexpectedError',
      json({ success: true, user: 'Veyra', color: '', accountID: 1 }),
    ],
    [
      'success with an empty token',
      'unexpectedError',
      json({ success: true, user: 'Veyra', auth: '', accountID: 1 }),
    ],
    [
      'success with a token that is no text',
      'unexpectedError',
      json({ success: true, user: 'V', auth: { t: 1 }, accountID: 1 }),
    ],
    [
      'success "true" as text',
      'unexpectedError',
      json({ success: 'true', user: 'Veyra', auth: 't', accountID: 1 }),
    ],
    ['a JSON list', 'unexpectedError', json([1, 2])],
    ['JSON null', 'unexpectedError', json(null)],
    ['not JSON', 'unexpectedError', text('<html>502</html>')],
    ['no reply', 'unexpectedError', networkError()],
  ])('%s: clears the session and shows %s', async (_, reason, reply) => {
    storeSession(SESSION);
    fetch.answer = () => reply;
    await login('Veyra', 'quorvane');
    expect(storedSession()).toEqual(LOGGED_OUT);
    expect(loginState.inFlight).toBe(false);
    expect(loginState.failure.reason).toBe(reason);
    expect(goto).not.toHaveBeenCalled();
  });

  it('numbers each failure so a page can tell a new one from an old one', async () => {
    fetch.answer = () => json({ success: false, error: '-1' });
    await login('a', 'b');
    const first = loginState.failure.id;
    await login('a', 'b');
    expect(loginState.failure.id).toBeGreaterThan(first);
  });

  it('never stores or logs the password', async () => {
    const log = vi.spyOn(console, 'log');
    const error = vi.spyOn(console, 'error');
    fetch.answer = () => networkError();
    await login('Veyra', 'SecretPw1');
    fetch.answer = () =>
      json({ success: true, user: 'Veyra', auth: 't', color: 'c', accountID: 1 });
    await login('Veyra', 'SecretPw1');
    const logged = JSON.stringify([...log.mock.calls, ...error.mock.calls]);
    expect(logged).not.toContain('SecretPw1');
    expect(JSON.stringify({ ...localStorage })).not.toContain('SecretPw1');
    log.mockRestore();
    error.mockRestore();
  });
});

describe('logout', () => {
  it('writes the four keys even when already logged out', () => {
    storeSession(SESSION);
    logout();
    expect(storedSession()).toEqual(LOGGED_OUT);
    logout();
    expect(storedSession()).toEqual(LOGGED_OUT);
  });
});

describe('session check', () => {
  it('sends nothing when logged out', async () => {
    checkSession();
    await settle();
    expect(fetch).not.toHaveBeenCalled();
  });

  it('sends one GET with the token percent-encoded', async () => {
    storeSession({ ...SESSION, auth: 'a b&c=d' });
    fetch.answer = () => json({ success: true });
    checkSession();
    await settle();
    expect(fetch.requests).toEqual([
      {
        url: `${DASHBOARD_API_URL}login.php?auth=a%20b%26c%3Dd`,
        method: 'GET',
        headers: {},
        body: undefined,
      },
    ]);
  });

  it.each([
    ['success true', json({ success: true }), SESSION],
    ['success false', json({ success: false }), LOGGED_OUT],
    ['success absent', json({}), LOGGED_OUT],
    ['not JSON', text('oops'), SESSION],
    ['no reply', networkError(), SESSION],
    ['a JSON number', json(5), LOGGED_OUT],
    ['a JSON list', json([{ success: true }]), LOGGED_OUT],
    ['JSON null', json(null), LOGGED_OUT],
  ])('%s', async (_, reply, after) => {
    storeSession(SESSION);
    fetch.answer = () => reply;
    checkSession();
    await settle();
    expect(storedSession()).toEqual(after);
  });

  it('a login that completes while the check is pending survives its refusal', async () => {
    storeSession({ ...SESSION, auth: 'old-token' });
    const check = heldReply();
    fetch.answer = (r) =>
      r.url.includes('?auth=old-token') ? check.promise : json({ success: false });
    checkSession();
    await settle();

    fetch.answer = (r) =>
      r.method === 'POST'
        ? json({ success: true, user: 'Veyra', auth: 'tok-1', color: 'd67f3f', accountID: '4217' })
        : json({ success: false });
    await login('Veyra', 'quorvane');
    check.release(json({ success: false }));
    await settle();
    expect(storedSession()).toEqual(SESSION);
  });
});
