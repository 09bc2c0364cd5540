import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { chooseLanguage, flush, heldReply, installFakeFetch, json, settle } from '$test/fakes.js';
import { installFakeBridge, removeFakeBridge } from '$test/native.js';

const log = [];

vi.mock('./game/index.js', async () => ({
  exposePlayButtonView: (await vi.importActual('./game/state.svelte.js')).exposePlayButtonView,
  startProcessPoll: () => log.push('process poll'),
  initializeEvents: async () => log.push('initializeEvents'),
  checkUpdates: async () => true,
  isBusy: () => false,
}));

let bridge;
let addListener;

async function startLibrary() {
  vi.resetModules();
  return import('./library.js');
}

beforeEach(() => {
  log.length = 0;
  localStorage.clear();
  bridge = installFakeBridge();
  const original = document.addEventListener.bind(document);
  addListener = vi.spyOn(document, 'addEventListener').mockImplementation((type, ...rest) => {
    log.push(`listens for ${type}`);
    return original(type, ...rest);
  });
  bridge.calls.push = function (call) {
    log.push(call[0] === 'listen' ? `native ${call[1]}` : call[0]);
    return Array.prototype.push.call(this, call);
  };
});
afterEach(() => {
  addListener.mockRestore();
  removeFakeBridge();
  vi.unstubAllGlobals();
});

describe('library module start', () => {
  it('runs its steps in order, defaults first', async () => {
    const { activeLanguageTable, languageTables } = await startLibrary();
    expect(log).toEqual([
      'listens for languageChange',
      'process poll',
      'native accentColorChange',
      'initializeEvents',
      // the first notification fetch starts with the settings object
      'plugin:path|resolve_directory',
    ]);
    expect(localStorage.getItem('updates_interval')).toBe('1800000');
    expect(activeLanguageTable()).toBe(languageTables.en);
    expect(globalThis.playButtonState).toBe(0);
    expect(globalThis.gameUpdatingAnimation).toBe('');
    expect(typeof globalThis.updatePlayButtonState).toBe('function');
  });

  it('follows the stored language, and its change, for its own texts, counts and dates', async () => {
    // 5 January 2024, noon in every time zone but the farthest ones.
    const jan5 = 1704456000;
    localStorage.setItem('language', 'de');
    const { library, activeLanguageTable, languageTables } = await startLibrary();
    expect(activeLanguageTable()).toBe(languageTables.de);
    expect(library.timeConverter(jan5)).toBe('5 Januar 2024');
    expect(library.getPluralType(21)).toBe(3);
    chooseLanguage('ru');
    expect(activeLanguageTable()).toBe(languageTables.ru);
    expect(library.timeConverter(jan5, true)).toBe('5 янв 2024');
    expect(library.timeConverter(jan5)).toBe('5 января 2024');
    expect(library.getPluralType(21)).toBe(1);
  });

  it.each([
    ['an unknown code', 'xx'],
    ['a name the table object inherits', 'constructor'],
  ])('uses English for %s', async (_, code) => {
    localStorage.setItem('language', code);
    const { activeLanguageTable, languageTables } = await startLibrary();
    expect(activeLanguageTable()).toBe(languageTables.en);
  });

  it('shows the login and notification flows as they stand in their page globals', async () => {
    const list = heldReply();
    const loginReply = heldReply();
    const fetch = installFakeFetch(
      (request) => (request.method === 'POST' ? loginReply : list).promise,
    );
    await startLibrary();
    const { login } = await import('./account/index.js');
    expect([globalThis.isNotificationsLoading, globalThis.notifications]).toEqual([true, []]);
    await flush();
    expect(fetch.requests).toHaveLength(1);

    const notifies = [{ action: { type: 3 }, time: 1, checked: true }];
    list.release(json({ success: true, counts: { new: 0 }, notifies }));
    await settle();
    expect([globalThis.isNotificationsLoading, globalThis.notifications]).toEqual([
      false,
      notifies,
    ]);

    const loggingIn = login('Veyra', 'quorvane');
    expect(globalThis.isLoggingIn).toBe(true);
    loginReply.release(json({ success: false, error: '-1' }));
    await loggingIn;
    expect(globalThis.isLoggingIn).toBe(false);
  });
});
