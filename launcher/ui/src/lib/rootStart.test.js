import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flush } from '$test/fakes.js';
import { installFakeBridge, removeFakeBridge } from '$test/native.js';

const log = [];
let settleCheck;
let settleVersionCheck;

vi.mock('./library.js', () => ({
  default: {
    checkUpdates: vi.fn(() => {
      log.push('checkUpdates');
      return new Promise((resolve) => {
        settleCheck = resolve;
      });
    }),
    checkIfPlayerIsLoggedIn: vi.fn(async () => log.push('checkIfPlayerIsLoggedIn')),
    checkLauncherUpdates: vi.fn(() => {
      log.push('checkLauncherUpdates');
      return new Promise((resolve) => {
        settleVersionCheck = resolve;
      });
    }),
  },
}));

const { default: library } = await import('./library.js');
const { startRootLayout, updateCheckPeriod } = await import('./rootStart.js');

let bridge;
let stop;

function start() {
  stop = startRootLayout(() => log.push('view transitions'));
}

beforeEach(() => {
  vi.useFakeTimers();
  log.length = 0;
  library.checkUpdates.mockClear();
  localStorage.clear();
  localStorage.setItem('updates_interval', '1800000');
  localStorage.setItem('theme', 'main');
  localStorage.setItem('use_accent_color', 'false');
  document.body.innerHTML =
    '<div id="launcher-contents" launcher-theme="main" accent-color="false"></div><span id="launcher-background"></span>';
  bridge = installFakeBridge();
  bridge.calls.push = function (call) {
    log.push(call[0]);
    return Array.prototype.push.call(this, call);
  };
});
afterEach(() => {
  stop?.();
  vi.useRealTimers();
  removeFakeBridge();
});

describe('root layout start', () => {
  it('runs its steps in order and shows the window only after the version check', async () => {
    start();
    expect(log).toEqual([
      'checkUpdates',
      'plugin:window|set_maximizable',
      'plugin:window|set_resizable',
      'view transitions',
      'track_accent_color',
      'checkIfPlayerIsLoggedIn',
      'checkLauncherUpdates',
    ]);
    expect(document.getElementById('launcher-contents').getAttribute('launcher-theme')).toBe(
      'main',
    );
    expect(bridge.callsOf('plugin:window|set_maximizable')).toEqual([
      { label: 'main', value: false },
    ]);
    await flush();
    expect(bridge.names()).not.toContain('plugin:window|show');
    settleVersionCheck(true);
    await flush();
    expect(bridge.callsOf('plugin:window|show')).toEqual([{ label: 'main' }]);
  });

  it('applies the stored theme and accent setting', () => {
    localStorage.setItem('theme', 'mica');
    localStorage.setItem('use_accent_color', 'true');
    start();
    const contents = document.getElementById('launcher-contents');
    expect(contents.getAttribute('launcher-theme')).toBe('mica');
    expect(contents.getAttribute('accent-color')).toBe('true');
  });

  it('repeats the game-update check only once the first one settled', async () => {
    start();
    await vi.advanceTimersByTimeAsync(3 * 1800000);
    expect(library.checkUpdates).toHaveBeenCalledTimes(1);
    settleCheck(false);
    await flush();
    await vi.advanceTimersByTimeAsync(1800000 - 1);
    expect(library.checkUpdates).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(library.checkUpdates).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(2 * 1800000);
    expect(library.checkUpdates).toHaveBeenCalledTimes(4);
  });

  it('reads the period when the first check settles, not later', async () => {
    start();
    localStorage.setItem('updates_interval', '600000');
    settleCheck(true);
    await flush();
    localStorage.setItem('updates_interval', '3600000');
    await vi.advanceTimersByTimeAsync(600000);
    expect(library.checkUpdates).toHaveBeenCalledTimes(2);
  });

  it.each(['0', 'soon', '', '-5', '1.5e3'])(
    'does not repeat for a stored period of %j',
    async (stored) => {
      localStorage.setItem('updates_interval', stored);
      start();
      settleCheck(true);
      await flush();
      await vi.advanceTimersByTimeAsync(24 * 3600000);
      expect(library.checkUpdates).toHaveBeenCalledTimes(1);
      expect(vi.getTimerCount()).toBe(0);
    },
  );

  it.each([
    ['F5', {}, true],
    ['Tab', {}, true],
    ['Tab', { shiftKey: true }, true],
    ['Enter', {}, false],
    ['a', {}, false],
  ])('%s %j is swallowed: %s', (key, modifiers, swallowed) => {
    start();
    const event = new KeyboardEvent('keydown', {
      key,
      ...modifiers,
      bubbles: true,
      cancelable: true,
    });
    document.body.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(swallowed);
  });

  it('swallows every context menu, even where a page stops the event', () => {
    start();
    const target = document.getElementById('launcher-contents');
    target.addEventListener('contextmenu', (event) => event.stopPropagation());
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    target.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
  });
});

describe('game-update check period', () => {
  it.each([
    ['1800000', 1800000],
    ['600000', 600000],
    ['0', null],
    [null, null],
    ['', null],
    ['abc', null],
    ['Infinity', null],
  ])('%j gives %j', (stored, period) => {
    expect(updateCheckPeriod(stored)).toBe(period);
  });
});
