import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flush, outcome } from '$test/fakes.js';
import { GAME, installFakeBridge, removeFakeBridge } from '$test/native.js';

let busy = false;
vi.mock('./game/index.js', () => ({ isBusy: () => busy }));

const reply = (body, status = 200) => Promise.resolve(new Response(body, { status }));

async function freshCheck() {
  vi.resetModules();
  return (await import('./version.js')).checkLauncherUpdates;
}

let bridge;
beforeEach(() => {
  busy = false;
  localStorage.clear();
  bridge = installFakeBridge();
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  removeFakeBridge();
});

describe('launcher version check', () => {
  it.each([
    ['the same version', () => reply('2.1.0'), true],
    ['the same version in white space', () => reply(' 2.1.0\r\n'), true],
    ['an error status whose body differs', () => reply('2.0.0', 404), true],
    ['a server error', () => reply('oops', 500), true],
    ['an empty body', () => reply('  \n'), true],
    ['no connection', () => Promise.reject(new TypeError('Load failed')), true],
    ['an older version', () => reply('2.0.0'), 'pending'],
    ['a version with a different case', () => reply('2.1.0-RC'), 'pending'],
  ])('%s', async (_, answer, expected) => {
    const fetch = vi.fn(answer);
    vi.stubGlobal('fetch', fetch);
    const check = await freshCheck();
    const result = await outcome(check());
    expect(result === 'pending' ? result : result.value).toBe(expected);
    expect(fetch).toHaveBeenCalledWith('https://updates.quorvane.net/launcher', expect.anything());
    const handedOver = expected === 'pending';
    expect(bridge.callsOf('plugin:shell|open')).toEqual(
      handedOver ? [{ path: `${GAME}/updater` }] : [],
    );
    expect(bridge.callsOf('plugin:process|exit')).toEqual(handedOver ? [{ code: 0 }] : []);
  });

  it('counts a refused version query as a failed check', async () => {
    bridge = installFakeBridge({
      'plugin:app|version': () => {
        throw 'Command plugin:app|version not allowed by ACL';
      },
    });
    vi.stubGlobal('fetch', () => reply('2.0.0'));
    const check = await freshCheck();
    expect(await outcome(check())).toEqual({ value: true });
    expect(bridge.names()).not.toContain('plugin:shell|open');
  });

  it('gives up after 15 s without an answer and aborts the request', async () => {
    vi.useFakeTimers();
    let signal;
    vi.stubGlobal('fetch', (url, options) => {
      signal = options.signal;
      return new Promise(() => {});
    });
    const check = await freshCheck();
    const result = check();
    await vi.advanceTimersByTimeAsync(14999);
    expect(await outcome(result)).toBe('pending');
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome(result)).toEqual({ value: true });
    expect(signal.aborted).toBe(true);
  });

  it('also gives up when the game folder never becomes known', async () => {
    vi.useFakeTimers();
    bridge = installFakeBridge({ 'plugin:path|resolve_directory': () => new Promise(() => {}) });
    vi.stubGlobal('fetch', () => reply('2.0.0'));
    const check = await freshCheck();
    const result = check();
    await vi.advanceTimersByTimeAsync(15000);
    expect(await outcome(result)).toEqual({ value: true });
  });

  it('does not hand over while the game files are busy', async () => {
    busy = true;
    vi.stubGlobal('fetch', () => reply('2.0.0'));
    const check = await freshCheck();
    expect(await outcome(check())).toEqual({ value: true });
    expect(bridge.names()).not.toContain('plugin:shell|open');
  });

  it('starts one updater for overlapping checks', async () => {
    vi.stubGlobal('fetch', () => reply('2.0.0'));
    const check = await freshCheck();
    const first = check();
    const second = check();
    await flush();
    expect(await outcome(first)).toBe('pending');
    expect(await outcome(second)).toBe('pending');
    expect(bridge.callsOf('plugin:shell|open')).toHaveLength(1);
    expect(bridge.callsOf('plugin:process|exit')).toHaveLength(1);
  });

  it('carries on when the updater cannot start, and tries again at the next check', async () => {
    bridge = installFakeBridge({
      'plugin:shell|open': () => {
        throw `failed to open ${GAME}/updater: No such file or directory`;
      },
    });
    vi.stubGlobal('fetch', () => reply('2.0.0'));
    const check = await freshCheck();
    expect(await outcome(check())).toEqual({ value: true });
    expect(await outcome(check())).toEqual({ value: true });
    expect(bridge.callsOf('plugin:shell|open')).toHaveLength(2);
    expect(bridge.names()).not.toContain('plugin:process|exit');
  });

  it('never starts a second updater when the launcher could not end', async () => {
    bridge = installFakeBridge({
      'plugin:process|exit': () => {
        throw 'refused';
      },
    });
    vi.stubGlobal('fetch', () => reply('2.0.0'));
    const check = await freshCheck();
    expect(await outcome(check())).toEqual({ value: true });
    expect(await outcome(check())).toEqual({ value: true });
    expect(bridge.callsOf('plugin:shell|open')).toHaveLength(1);
  });
});
