// The pages' shared module. It is evaluated once per window, before any page exists, and its start
// below runs to its end first; its state lives as long as the window, since routes never reload.
import { invoke, listen } from './bridge.js';
import * as game from './game/index.js';
import { languageTables, printf, storedLanguageTable } from './i18n/index.js';
import { activeDate, activeLanguageTable, activePluralType } from './language.js';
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
import { checkIfPlayerIsLoggedIn, loginState } from './account/index.js';
import { getNotifications, notificationState } from './notifications/index.js';
import { exposeAsGlobal } from './pageGlobals.js';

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
  // Counts and dates follow the language the player picked last (language.js).
  getPluralType: activePluralType,
  timeConverter: activeDate,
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

// The language of the library's own texts follows the stored one from language.js's start on; with
// no language stored yet that is English, the default stored here.
initializeVariables();

// The login and notification flows keep their state in reactive modules; their page globals are
// views of it, made before the game flow creates its own globals next to them.
exposeAsGlobal('isLoggingIn', loginState, 'inFlight');
exposeAsGlobal('notifications', notificationState, 'notifications');
exposeAsGlobal('isNotificationsLoading', notificationState, 'isLoading');

game.exposePlayButtonView();

game.startProcessPoll();

// Registered before the root layout starts the watcher, so its first colour is not missed.
listenForAccentColor();

game
  .initializeEvents()
  .catch((error) => console.error('Failed opening the game-file index:', error));

getNotifications();
