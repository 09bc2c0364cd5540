// Language tables and the text helpers built on them. Nothing here holds a language of its own:
// the library's current language is kept in ../language.js, and each helper is told which language
// or table to use.
//
// Exports:
//   languages              [{ value, label }] in list order; labels are the same in every language
//   languageTables         code -> table ("en", "ru", "fr", "bm", "vi", "tt", "de"), all with the same keys
//   storedLanguageCode()   the stored `language`, or "en" for a code we do not know
//   storedLanguageTable()  its table; a page takes it once, when it is created
//   printf(format, ...args), also as formatter.printf
//                          fills "%N$s" with argument N in a single pass
//   getPluralType(n, code) 1, 2 or 3: the suffix of the "-1".."-3" texts of that language
//   timeConverter(seconds, short, table)
//                          "5 january 2024"; short: "5 jan", with the year only when it is not the
//                          current one
import bm from './bm.js';
import de from './de.js';
import en from './en.js';
import fr from './fr.js';
import { MONTH_KEYS } from './months.js';
import ru from './ru.js';
import tt from './tt.js';
import vi from './vi.js';

export const languages = [
  { value: 'en', label: 'English' },
  { value: 'ru', label: 'Русский' },
  { value: 'fr', label: 'Français' },
  { value: 'bm', label: 'Bahasa Melayu' },
  { value: 'vi', label: 'Tiếng Việt' },
  { value: 'tt', label: 'Татарча' },
  { value: 'de', label: 'Deutsch' },
];

// Left unfrozen on purpose: pages may keep a table in reactive state, which wraps it in proxies.
export const languageTables = { en, ru, fr, bm, vi, tt, de };

const FALLBACK_LANGUAGE = 'en';

function knownLanguage(code) {
  return typeof code === 'string' && Object.hasOwn(languageTables, code) ? code : FALLBACK_LANGUAGE;
}

export function storedLanguageCode() {
  return knownLanguage(localStorage.getItem('language'));
}

export function storedLanguageTable() {
  return languageTables[storedLanguageCode()];
}

const PLACEHOLDER = /%(\d+)\$s/g;

// One pass over the format only: text that arrives in an argument is never scanned for
// placeholders, so a clan called "%2$s" shows up as exactly that.
export function printf(format, ...args) {
  return String(format).replace(PLACEHOLDER, (placeholder, number) => {
    const value = args[Number(number) - 1];
    return value === undefined ? placeholder : String(value);
  });
}

export const formatter = { printf };

// Tables whose count-dependent texts are Russian.
const SLAVIC_PLURALS = new Set(['ru', 'tt']);

// Russian: 1, 21, 101 -> 1 ("звезду"); 2-4, 22-24 -> 2 ("звезды"); 0, 5-20, 25, 111 -> 3 ("звёзд").
// Fractions take the genitive singular, which is the form of type 2.
function slavicPluralType(value) {
  if (!Number.isInteger(value)) return 2;
  const units = Math.abs(value) % 10;
  const tens = Math.abs(value) % 100;
  if (units === 1 && tens !== 11) return 1;
  if (units >= 2 && units <= 4 && (tens < 12 || tens > 14)) return 2;
  return 3;
}

// English texts differ only between 1 and the rest; types 2 and 3 carry the same words.
function englishPluralType(n, value) {
  if (value === 1) return 1;
  return /[234]$/.test(String(n)) || value < 10 || value > 21 ? 2 : 3;
}

export function getPluralType(n, code) {
  const value = Number(n);
  return SLAVIC_PLURALS.has(code) ? slavicPluralType(value) : englishPluralType(n, value);
}

export function timeConverter(timestamp, short, table) {
  const date = new Date(Number(timestamp) * 1000);
  const names = table.months[short ? 'short' : 'full'];
  const dayAndMonth = `${date.getDate()} ${names[MONTH_KEYS[date.getMonth()]]}`;
  if (short && date.getFullYear() === new Date().getFullYear()) return dayAndMonth;
  return `${dayAndMonth} ${date.getFullYear()}`;
}
