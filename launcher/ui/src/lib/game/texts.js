// Texts of the game flow's system notifications, in the language the player chose.
import { languageTables } from '$lib/i18n/index.js';
import { sendNotification } from '$lib/settings.js';

function lookup(table, key) {
  return key.split('.').reduce((node, part) => node?.[part], table);
}

// Read at the moment a text is built, so a language change applies to the next notification.
export function gameText(key) {
  const table = languageTables[localStorage.getItem('language')] ?? languageTables.en;
  return lookup(table, key) ?? lookup(languageTables.en, key) ?? key;
}

/** Shows the notification whose title and description sit under `notifications.<name>`; not awaited. */
export function notifyPlayer(name) {
  sendNotification(gameText(`notifications.${name}.title`), gameText(`notifications.${name}.description`));
}
