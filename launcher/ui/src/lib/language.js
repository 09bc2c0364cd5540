// Which language table the library's own texts use, and which one a page takes when it is made.
import { languageTables } from './i18n/index.js';

/** The table of the stored language; English while none, or an unknown one, is stored. */
export function storedLanguageTable() {
  const code = localStorage.getItem('language');
  return code !== null && Object.hasOwn(languageTables, code) ? languageTables[code] : languageTables.en;
}

let active = languageTables.en;

/** Takes the table of the stored language for the library's own texts. */
export function selectActiveLanguageTable() {
  active = storedLanguageTable();
  return active;
}

export function activeLanguageTable() {
  return active;
}
