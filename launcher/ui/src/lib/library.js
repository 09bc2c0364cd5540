// The pages' shared module. It is evaluated once per window, before any page exists, and its start
// below runs to its end first; its state lives as long as the window, since routes never reload.
import { invoke, listen } from './bridge.js';
import * as game from './game/index.js';
import { getPluralType, languageTables, printf, timeConverter } from './i18n/index.js';
import { activeLanguageTable, selectActiveLanguageTable, storedLanguageTable } from './language.js';
import { getSettings, initializeVariables, sendNotification } from './settings.js';
import styles from './styles/library.module.css';
import {
  changeAccentColorSetting,
  changeLauncherTheme,
  isWindows11,
  listenForAccentColor,
  themeChange,
} from './theme.js';
import { checkLauncherUpdates, getLauncherVersion } from './version.js';
import { currentWindow } from './window.js';
import { checkIfPlayerIsLoggedIn } from './account/index.js';
import { getNotifications } from './notifications/index.js';


export const library = {
  ...game,
  getSettings,
  initializeVariables,
  sendNotification,
  changeLauncherTheme,
  changeAccentColorSetting,
  isWindows11,
  checkLauncherUpdates,
  getLauncherVersion,
  getPluralType,
  // Dates follow the language the user picked last, also in texts built by the library itself.
  timeConverter: (timestamp, short = false) => timeConverter(timestamp, short, activeLanguageTable()),
  getNotifications,
  checkIfPlayerIsLoggedIn,
  styles,
};

export default library;
export {
  activeLanguageTable,
  currentWindow,
  getLauncherVersion,
  invoke,
  languageTables,
  listen,
  printf,
  storedLanguageTable,
  styles,
  themeChange,
};

initializeVariables();
selectActiveLanguageTable();

document.addEventListener('languageChange', () => selectActiveLanguageTable());
document.addEventListener('notificationChange', (event) => {
  const notifies = event.detail?.notifies;
  globalThis.notifications = Array.isArray(notifies) ? notifies : [];
});

game.exposePlayButtonView();

game.startProcessPoll();

// Registered before the root layout starts the watcher, so its first colour is not missed.
listenForAccentColor();

game.initializeEvents().catch((error) => console.error('Failed opening the game-file index:', error));

getNotifications();
