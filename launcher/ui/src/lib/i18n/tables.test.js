import { describe, expect, it } from 'vitest';
import { languages, languageTables } from './index.js';

// [dotted path, text] for every leaf, in table order.
function leaves(node, prefix = '') {
  return Object.entries(node).flatMap(([key, value]) =>
    typeof value === 'object' ? leaves(value, `${prefix}${key}.`) : [[prefix + key, value]],
  );
}

const english = leaves(languageTables.en);
const codes = Object.keys(languageTables);
const placeholders = (text) => (text.match(/%\d+\$s/g) ?? []).sort();

describe('language tables', () => {
  it('come in the settings list order, with their labels', () => {
    expect(codes).toEqual(['en', 'ru', 'fr', 'bm', 'vi', 'tt', 'de']);
    expect(languages.map((l) => l.value)).toEqual(codes);
    expect(languages.map((l) => l.label)).toEqual([
      'English',
      'Русский',
      'Français',
      'Bahasa Melayu',
      'Tiếng Việt',
      'Татарча',
      'Deutsch',
    ]);
  });

  it('English has the five top-level members and 118 texts', () => {
    expect(Object.keys(languageTables.en)).toEqual([
      'mainPage',
      'guest',
      'notifications',
      'settings',
      'months',
    ]);
    expect(english).toHaveLength(118);
  });

  it.each(codes)(
    '%s has exactly the English keys in the same order, every text non-empty',
    (code) => {
      const table = leaves(languageTables[code]);
      expect(table.map(([path]) => path)).toEqual(english.map(([path]) => path));
      for (const [path, text] of table) {
        expect(typeof text, path).toBe('string');
        expect(text.trim(), path).not.toBe('');
      }
    },
  );

  it.each(codes)(
    '%s uses the English placeholders key by key and no other percent sign',
    (code) => {
      const table = Object.fromEntries(leaves(languageTables[code]));
      for (const [path, text] of english) {
        expect(placeholders(table[path]), `${code} ${path}`).toEqual(placeholders(text));
        expect(table[path].replace(/%\d+\$s/g, ''), `${code} ${path}`).not.toContain('%');
      }
    },
  );
});

const ACCOUNT_NOTIFICATIONS = [
  'new',
  'unknown',
  'several',
  'first',
  'second',
  'third',
  'fourth',
  'fifth',
  'sixth',
].map((group) => `notifications.${group}`);
const SETTINGS_COPIES = ['versions', 'intervals', 'themes', 'accentColor', 'updatesInterval'].map(
  (g) => `settings.${g}`,
);

// Texts a table takes over unchanged from another, by path prefix; everything else is its own wording.
const COPIES = {
  ru: { from: 'en', paths: [] },
  fr: {
    from: 'en',
    paths: [
      ...ACCOUNT_NOTIFICATIONS,
      ...SETTINGS_COPIES,
      'settings.launcher',
      'settings.notifications.title',
    ],
  },
  bm: {
    from: 'en',
    paths: [
      ...ACCOUNT_NOTIFICATIONS,
      ...SETTINGS_COPIES,
      'settings.title',
      'settings.game',
      'settings.password',
      'settings.logout.title',
      'settings.logout.button',
    ],
  },
  vi: { from: 'en', paths: [...ACCOUNT_NOTIFICATIONS, ...SETTINGS_COPIES, 'settings.game'] },
  de: {
    from: 'en',
    paths: [
      ...ACCOUNT_NOTIFICATIONS,
      'mainPage',
      'settings.launcher',
      'settings.versions.launcher',
      'settings.versions.game',
      'settings.themes',
      'settings.accentColor',
    ],
  },
  tt: {
    from: 'ru',
    paths: [
      ...ACCOUNT_NOTIFICATIONS,
      ...SETTINGS_COPIES,
      'settings.launcher',
      'settings.username',
      'settings.password',
    ],
  },
};

describe('copies and translations', () => {
  const text = Object.fromEntries(
    codes.map((code) => [code, Object.fromEntries(leaves(languageTables[code]))]),
  );
  const under = (path, prefixes) => prefixes.some((p) => path === p || path.startsWith(`${p}.`));

  it.each(Object.entries(COPIES))(
    '%s copies exactly its listed texts and words the rest itself',
    (code, { from, paths }) => {
      for (const [path] of english) {
        if (path.startsWith('months.')) continue;
        if (under(path, paths)) {
          expect(text[code][path], `${code} ${path}`).toBe(text[from][path]);
        } else {
          expect(text[code][path], `${code} ${path}`).not.toBe(text.en[path]);
          if (code === 'tt') expect(text.tt[path], `tt ${path}`).not.toBe(text.ru[path]);
        }
      }
    },
  );

  it('keeps the greetings, guest names and version rows as given', () => {
    expect(codes.map((c) => text[c].mainPage)).toEqual([
      'Hi %1$s!',
      'Привет, %1$s!',
      'Salut %1$s !',
      'Selamat Sejahtera %1$s!',
      'Xin chào %1$s!',
      'Сәлам, %1$s!',
      'Hi %1$s!',
    ]);
    expect(codes.map((c) => text[c].guest)).toEqual([
      'guest',
      'гость',
      'invité',
      'pemain',
      'Khách',
      'кунак',
      'Gast',
    ]);
    expect(codes.map((c) => text[c]['settings.versions.game'])).toEqual([
      '%1$s',
      'От %1$s',
      '%1$s',
      '%1$s',
      '%1$s',
      'От %1$s',
      '%1$s',
    ]);
    expect(text.ru['notifications.first.levelRated.description-3']).toBe(
      'Поздравляем! Ваш уровень %1$s был оценён на %2$s звёзд 🎉',
    );
  });
});
