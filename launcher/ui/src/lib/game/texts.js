// Texts of the game flow's system notifications, in the language the library shows its own texts in.
import { languageTables } from '$lib/i18n/index.js';
import { activeLanguageTable } from '$lib/language.js';
import { sendNotification } from '$lib/settings.js';
import { outcomeTexts } from './outcomeTexts.js';

function activeLanguage() {
  const table = activeLanguageTable();
  return Object.keys(languageTables).find((code) => languageTables[code] === table) ?? 'en';
}

/** The title and description of `notifications.<name>`, or of one of the game flow's outcome texts. */
export function gameTexts(name) {
  return (
    activeLanguageTable().notifications[name] ??
    outcomeTexts[activeLanguage()]?.[name] ??
    outcomeTexts.en[name]
  );
}

/** Shows that notification; not awaited, as nothing depends on it. */
export function notifyPlayer(name) {
  const { title, description } = gameTexts(name);
  sendNotification(title, description);
}
