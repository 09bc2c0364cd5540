// The language of the library's own texts: system notifications, notification titles and
// descriptions, and every date. It is the stored `language`, taken when this module starts and again
// on every "languageChange" document event, which the settings page sends after storing a new code.
// The listener runs within the dispatch, so the first text built after a change is already in the
// new language, without a restart.
//
// Pages do not follow it: each takes its own table once, when it is made (storedLanguageTable).
import { getPluralType, languageTables, storedLanguageCode, timeConverter } from './i18n/index.js';

let activeCode = storedLanguageCode();

document.addEventListener('languageChange', () => {
  activeCode = storedLanguageCode();
});

export function activeLanguageCode() {
  return activeCode;
}

export function activeLanguageTable() {
  return languageTables[activeCode];
}

/** The plural type (1, 2 or 3) of a count in the library's language. */
export function activePluralType(n) {
  return getPluralType(n, activeCode);
}

/** A date in the library's language; `short` leaves out the current year. */
export function activeDate(timestamp, short = false) {
  return timeConverter(timestamp, short, activeLanguageTable());
}
