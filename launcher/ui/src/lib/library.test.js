import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, removeFakeBridge } from './testing/fakeBridge.js';

const log = [];

vi.mock('./game/index.js', async () => ({
  exposePlayButtonView: (await vi.importActual('./game/state.svelte.js')).exposePlayButtonView,
  startProcessPoll: () => log.push('process poll'),
  initializeEvents: async () => log.push('initializeEvents'),
  checkUpdates: async () => true,
  isBusy: () => false,
}));

vi.mock('./i18n/index.js', () => ({
  languageTables: { en: { name: 'English' }, de: { name: 'Deutsch' }, ru: { name: 'Русский' } },
  printf: (text) => text,
  getPluralType: () => 1,
  timeConverter: (stamp, short, table) => `${stamp} ${short} ${table.name}`,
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
});

describe('library module start', () => {
  it('runs its steps in order, defaults first', async () => {
    const { activeLanguageTable } = await startLibrary();
    expect(log).toEqual([
      'listens for languageChange',
      'listens for notificationChange',
      'process poll',
      'native accentColorChange',
      'initializeEvents',
      // the first notification fetch starts with the settings object
      'plugin:path|resolve_directory',
    ]);
    expect(localStorage.getItem('updates_interval')).toBe('1800000');
    expect(activeLanguageTable().name).toBe('English');
    expect(globalThis.playButtonState).toBe(0);
    expect(globalThis.gameUpdatingAnimation).toBe('');
    expect(typeof globalThis.updatePlayButtonState).toBe('function');
  });

  it('follows the stored language, and its change, for its own texts and dates', async () => {
    localStorage.setItem('language', 'de');
    const { library, activeLanguageTable } = await startLibrary();
    expect(activeLanguageTable().name).toBe('Deutsch');
    localStorage.setItem('language', 'ru');
    document.dispatchEvent(new Event('languageChange', { bubbles: true }));
    expect(activeLanguageTable().name).toBe('Русский');
    expect(library.timeConverter(1704412800, true)).toBe('1704412800 true Русский');
    expect(library.timeConverter(1704412800)).toBe('1704412800 false Русский');
  });

  it.each([
    ['an unknown code', 'xx'],
    ['a name the table object inherits', 'constructor'],
  ])('uses English for %s', async (_, code) => {
    localStorage.setItem('language', code);
    const { activeLanguageTable } = await startLibrary();
    expect(activeLanguageTable().name).toBe('English');
  });

  it.each([
    [{ notifies: [{ id: 1 }] }, [{ id: 1 }]],
    [{ notifies: 'nonsense' }, []],
    [null, []],
  ])('keeps the notifications of a notificationChange with detail %j', async (detail, expected) => {
    await startLibrary();
    document.dispatchEvent(new CustomEvent('notificationChange', { detail }));
    expect(globalThis.notifications).toEqual(expected);
  });
});
