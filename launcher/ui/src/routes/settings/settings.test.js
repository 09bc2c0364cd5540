import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initializeVariables } from '$lib/settings.js';
import styles from '$lib/styles/settings.module.css';
import { flush } from '$test/fakes.js';
import { installFakeBridge, removeFakeBridge } from '$test/native.js';

vi.mock('$lib/i18n/index.js', async () => {
  const table = (language, prefix) => ({
    settings: {
      title: `${prefix}Settings`,
      launcher: `${prefix}Launcher`,
      notifications: { title: `${prefix}Notifications`, description: `${prefix}notifications?` },
      profileType: {
        title: `${prefix}Profile style`,
        description: `${prefix}styles?`,
        firstType: `${prefix}Launcher style 1`,
        secondType: `${prefix}Launcher style 2`,
        thirdType: `${prefix}Geometry Dash style`,
      },
      language: { title: `${prefix}Launcher language`, description: `${prefix}language?` },
      versions: { launcher: `${prefix}Version %1$s`, checkUpdates: `${prefix}Check updates` },
      themes: {
        title: `${prefix}Launcher theme`,
        description: `${prefix}theme?`,
        default: `${prefix}Default`,
      },
      accentColor: { title: `${prefix}System color`, description: `${prefix}accent?` },
    },
  });
  const { languages, printf } = await vi.importActual('$lib/i18n/index.js');
  const languageTables = { en: table('en', ''), ru: table('ru', 'ru:') };
  const storedLanguageTable = () =>
    languageTables[localStorage.getItem('language')] ?? languageTables.en;
  return { languageTables, languages, printf, storedLanguageTable };
});

const versionChecks = [];
let answerVersion;
vi.mock('$lib/version.js', () => ({
  getLauncherVersion: () => new Promise((resolve) => (answerVersion = resolve)),
  checkLauncherUpdates: () => new Promise((resolve) => versionChecks.push(resolve)),
}));

// The list scrolls its highlighted entry into view; the test document has no layout to scroll.
Element.prototype.scrollIntoView ??= () => {};

const { default: SettingsPage } = await import('./+page.svelte');

let view;

const switches = () => screen.getAllByRole('switch');
const selects = () => [...view.container.querySelectorAll('.svelte-select')];
const shownChoices = () =>
  selects().map((select) => select.querySelector('.selected-item')?.textContent.trim() ?? null);
const headings = (level) =>
  [...view.container.querySelectorAll(`h${level}`)].map((h) => h.textContent);

async function choose(selectIndex, label) {
  const select = selects()[selectIndex];
  await fireEvent.pointerUp(select);
  const entry = [...select.querySelectorAll('.item')].find(
    (item) => item.textContent.trim() === label,
  );
  await fireEvent.click(entry);
  await vi.advanceTimersByTimeAsync(0);
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  initializeVariables();
  versionChecks.length = 0;
  document.body.innerHTML =
    '<div id="launcher-contents" launcher-theme="main" accent-color="false"></div><span id="launcher-background"></span>';
  installFakeBridge();
});
afterEach(() => {
  view?.unmount();
  vi.useRealTimers();
  removeFakeBridge();
});

function open() {
  view = render(SettingsPage, { target: document.getElementById('launcher-contents') });
}

describe('launcher settings page', () => {
  it('shows the stored choices of a first start', async () => {
    open();
    expect(document.title).toBe('Settings');
    expect(document.head.querySelector('meta[name=description]').content).toBe('Settings');
    expect(switches().map((s) => s.getAttribute('aria-checked'))).toEqual(['true', 'false']);
    expect(shownChoices()).toEqual(['Launcher style 1', 'English', 'Default']);
    expect(headings(2)).toEqual([
      'Notifications',
      'Profile style',
      'Launcher language',
      'Launcher theme',
      'System color',
      'Launcher',
    ]);
    expect(headings(3).at(-1)).toBe('Version 2.0.0');
    answerVersion('2.1.0');
    await flush();
    expect(headings(3).at(-1)).toBe('Version 2.1.0');
  });

  it.each([
    ['profile_type', '7', 0],
    ['language', 'xx', 1],
    ['theme', 'sepia', 2],
  ])('shows the prompt when the stored %s %j matches no entry', (key, value, index) => {
    localStorage.setItem(key, value);
    open();
    expect(shownChoices()[index]).toBe(null);
    expect(localStorage.getItem(key)).toBe(value);
  });

  it('stores each switch at once', async () => {
    open();
    const [notifications, accent] = switches();
    await fireEvent.click(notifications);
    expect(localStorage.getItem('enable_notifications')).toBe('false');
    await fireEvent.click(notifications);
    expect(localStorage.getItem('enable_notifications')).toBe('true');
    await fireEvent.click(accent);
    expect(localStorage.getItem('use_accent_color')).toBe('true');
    expect(document.getElementById('launcher-contents').getAttribute('accent-color')).toBe('true');
  });

  it('stores the profile style as its number and applies a theme at once', async () => {
    open();
    await choose(0, 'Geometry Dash style');
    expect(localStorage.getItem('profile_type')).toBe('0');
    await choose(2, 'Mica');
    expect(localStorage.getItem('theme')).toBe('mica');
    expect(document.getElementById('launcher-contents').getAttribute('launcher-theme')).toBe(
      'mica',
    );
    expect(document.getElementById('launcher-background').style.display).toBe('none');
  });

  it('relabels itself at a language change and tells the library', async () => {
    const heard = vi.fn(() => localStorage.getItem('language'));
    document.addEventListener('languageChange', heard);
    localStorage.setItem('profile_type', '0');
    open();
    await choose(1, 'Русский');
    expect(localStorage.getItem('language')).toBe('ru');
    expect(heard).toHaveBeenCalledTimes(1);
    expect(heard.mock.results[0].value).toBe('ru');
    expect(headings(2)[0]).toBe('ru:Notifications');
    expect(headings(2).at(-1)).toBe('ru:Launcher');
    expect(shownChoices()).toEqual(['ru:Geometry Dash style', 'Русский', 'ru:Default']);
    await fireEvent.pointerUp(selects()[2]);
    const themeLabels = [...selects()[2].querySelectorAll('.item')].map((item) =>
      item.textContent.trim(),
    );
    expect(themeLabels).toEqual(['ru:Default', 'Mica']);
    document.removeEventListener('languageChange', heard);
  });

  it('turns the refresh icon until the first of its checks ends', async () => {
    open();
    const button = screen.getByTitle('Check updates');
    const spinner = () => button.querySelector('span').className;
    expect(spinner()).toBe(styles.notSpinning);
    await fireEvent.click(button);
    await fireEvent.click(button);
    expect(versionChecks).toHaveLength(2);
    expect(spinner()).toBe(styles.spin);
    versionChecks[1](true);
    await flush();
    expect(spinner()).toBe(styles.notSpinning);
  });
});
