import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { requestDashboard } from './account/dashboard.js';
import { fetchWithin, REQUEST_TIMEOUT_MS } from './http.js';
import { outcome } from '$test/fakes.js';
import { installFakeBridge, removeFakeBridge } from '$test/native.js';

// A service that takes the request and never answers; like the web view's fetch, it gives up
// (rejects with the signal's reason) only when the request is aborted.
function silentService(requests) {
  return vi.fn((url, init) => {
    requests.push({ url, init });
    return new Promise((_, reject) =>
      init.signal.addEventListener('abort', () => reject(init.signal.reason)),
    );
  });
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  installFakeBridge();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  removeFakeBridge();
});

describe('requests to the services', () => {
  it('end with a timeout failure at the time limit when the service never answers, and are aborted', async () => {
    const requests = [];
    vi.stubGlobal('fetch', silentService(requests));
    const request = fetchWithin('https://updates.test/lastUpdate', {}, (response) =>
      response.json(),
    );
    await vi.advanceTimersByTimeAsync(REQUEST_TIMEOUT_MS - 1);
    expect(await outcome(request.catch((error) => error))).toBe('pending');
    await vi.advanceTimersByTimeAsync(1);
    const error = await request.catch((failure) => failure);
    expect([error.name, REQUEST_TIMEOUT_MS]).toEqual(['TimeoutError', 15000]);
    expect(requests[0].init.signal.aborted).toBe(true);
  });

  it('end at the time limit also when the answer starts but its body never ends', async () => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => ({ ok: true, json: () => new Promise(() => {}) })),
    );
    const request = fetchWithin('https://updates.test/updates/1', {}, (response) =>
      response.json(),
    );
    const failure = request.catch((error) => error.name);
    await vi.advanceTimersByTimeAsync(REQUEST_TIMEOUT_MS);
    expect(await failure).toBe('TimeoutError');
  });

  it('answer what the reply holds and leave no timer behind', async () => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async (url, init) => ({ ok: true, json: async () => ({ url, method: init.method }) })),
    );
    const answer = await fetchWithin(
      'https://dashboard.test/login.php',
      { method: 'POST' },
      (response) => response.json(),
    );
    expect(answer).toEqual({ url: 'https://dashboard.test/login.php', method: 'POST' });
    expect(vi.getTimerCount()).toBe(0);
  });

  it('to the dashboard keep their method, headers and body and end within the limit', async () => {
    const requests = [];
    vi.stubGlobal('fetch', silentService(requests));
    const init = {
      method: 'POST',
      headers: { 'Content-type': 'application/x-www-form-urlencoded' },
      body: 'userName=a',
    };
    const failure = requestDashboard('login.php', init).catch((error) => error.name);
    await vi.advanceTimersByTimeAsync(REQUEST_TIMEOUT_MS);
    expect(await failure).toBe('TimeoutError');
    expect(requests[0].url.endsWith('login.php')).toBe(true);
    expect({ ...requests[0].init, signal: undefined }).toEqual({ ...init, signal: undefined });
  });
});
