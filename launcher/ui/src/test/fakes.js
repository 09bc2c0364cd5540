// Fakes shared by the page tests: the dashboard behind the page's fetch, the player's language
// choice, and waits for pending work (the native side is in native.js).
import { vi } from 'vitest';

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
    const request = {
      url,
      method: init.method ?? 'GET',
      headers: init.headers ?? {},
      body: init.body,
    };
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

/** Lets every pending promise continuation run, without leaving the current task. */
export async function flush() {
  for (let i = 0; i < 100; i += 1) await Promise.resolve();
}

/** 'pending', or the value the promise resolved with after pending work has run. */
export async function outcome(promise) {
  let result = 'pending';
  promise.then((value) => {
    result = { value };
  });
  await flush();
  return result;
}

/**
 * What the settings page does when the player picks a language: stores the code, then sends
 * "languageChange", on which the library takes the language for its own texts.
 */
export function chooseLanguage(code) {
  localStorage.setItem('language', code);
  document.dispatchEvent(new Event('languageChange', { bubbles: true }));
}
