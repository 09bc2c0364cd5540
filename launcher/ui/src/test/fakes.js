// Fakes shared by the page tests: the native bridge and the dashboard behind the page's fetch.
import { vi } from 'vitest';

export const RESOURCE_PATH = '/games/quorvane';

/** A native bridge that answers the path query and records every call. */
export function installFakeNative() {
  const native = {
    invoke: vi.fn(async (name) => (name === 'plugin:path|resolve_directory' ? RESOURCE_PATH : null)),
  };
  window.__QUORVANE__ = native;
  return native;
}

/** A reply the fake fetch can give: JSON of `value`, or `text` as it stands. */
export const json = (value) => () => new Response(JSON.stringify(value));
export const text = (body) => () => new Response(body);
export const networkError = () => () => Promise.reject(new TypeError('Failed to fetch'));

/**
 * Replaces the page's fetch. Each request is recorded as { url, method, headers, body } and
 * answered by `answer(request)`, which returns a reply maker above (or a promise of one), so a test
 * can hold a reply back and release it later.
 */
export function installFakeFetch(answer = () => json({ success: false })) {
  const requests = [];
  const fake = vi.fn(async (url, init = {}) => {
    const request = { url, method: init.method ?? 'GET', headers: init.headers ?? {}, body: init.body };
    requests.push(request);
    const reply = await fake.answer(request);
    return reply();
  });
  fake.answer = answer;
  fake.requests = requests;
  vi.stubGlobal('fetch', fake);
  return fake;
}

/** A reply held back until the test calls `release(maker)`. */
export function heldReply() {
  let release;
  const promise = new Promise((resolve) => (release = resolve));
  return { promise, release };
}

/** Lets every pending promise chain run to its end. */
export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

/**
 * What the settings page does when the player picks a language: stores the code, then sends
 * "languageChange", on which the library takes the language for its own texts.
 */
export function chooseLanguage(code) {
  localStorage.setItem('language', code);
  document.dispatchEvent(new Event('languageChange', { bubbles: true }));
}
