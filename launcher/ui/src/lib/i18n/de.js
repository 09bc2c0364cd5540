import en from './en.js';
import { monthNames } from './months.js';

// Account and clan notifications are worded in English and Russian only; this table shows the English.
const { gameInstalled, gameUpdated, gameDeleted, foundUpdate, ...accountNotifications } =
  en.notifications;

// German.
export default {
  mainPage: en.mainPage,
  guest: 'Gast',
  notifications: {
    gameInstalled: {
      title: 'Spiel wurde installiert',
      description: 'Das Spiel wurde erfolgreich installiert!',
    },
    gameUpdated: {
      title: 'Spiel wurde aktualisiert',
      description: 'Das Spiel wurde erfolgreich aktualisiert!',
    },
    gameDeleted: {
      title: 'Spiel wurde gelöscht',
      description: 'Das Spiel wurde erfolgreich gelöscht...',
    },
    foundUpdate: {
      title: 'Neues Spielupdate',
      description: 'Der Launcher hat ein neues Update für das Spiel gefunden!',
    },
    ...accountNotifications,
  },
  settings: {
    title: 'Einstellungen',
    launcher: en.settings.launcher,
    notifications: {
      title: 'Benachrichtigungen',
      description:
        'Benachrichtigungen aktivieren, z. B. über neue Spiel- oder Launcher-Updates, Spielbenachrichtigungen usw.',
    },
    profileType: {
      title: 'Profilstil',
      description: 'Der Launcher hat mehrere Profilstile – wähle den, der dir am besten gefällt!',
      firstType: 'Launcher-Stil 1',
      secondType: 'Launcher-Stil 2',
      thirdType: 'Geometry-Dash-Stil',
    },
    language: {
      title: 'Sprache des Launchers',
      description: 'Wähle die Sprache, die du am besten beherrschst',
    },
    versions: {
      launcher: en.settings.versions.launcher,
      game: en.settings.versions.game,
      checkUpdates: 'Nach Updates suchen',
      notInstalled: 'Nicht installiert',
    },
    intervals: {
      every10Minutes: 'Alle 10 Minuten',
      every30Minutes: 'Alle 30 Minuten',
      every1Hour: 'Jede Stunde',
      every6Hours: 'Alle 6 Stunden',
      onlyAtStartup: 'Nur beim Start',
    },
    themes: en.settings.themes,
    accentColor: en.settings.accentColor,
    game: 'Spiel',
    gameFolder: {
      title: 'Spielordner',
      description: 'Spielordner öffnen',
    },
    filesIntegrity: {
      title: 'Dateiintegrität',
      description: 'Integrität der Spieldateien überprüfen',
    },
    deleteGame: {
      title: 'Spiel löschen',
      description: 'Spieldateien von deinem Computer löschen',
    },
    updatesInterval: {
      title: 'Update-Prüfung',
      description: 'Wie oft der Launcher nach Spielupdates suchen soll',
    },
    username: 'Benutzername',
    password: 'Passwort',
    loginButton: 'Beim Konto anmelden',
    error: {
      wrongLoginOrPassword: 'Falscher Benutzername oder falsches Passwort!',
      activateAccount: 'Aktiviere dein Konto!',
      unexpectedError: 'Unerwarteter Fehler!',
    },
    logout: {
      title: 'Abmelden',
      description: 'Möchtest du dich wirklich abmelden?',
      button: 'Abmelden',
    },
  },
  months: monthNames(
    [
      'Januar',
      'Februar',
      'März',
      'April',
      'Mai',
      'Juni',
      'Juli',
      'August',
      'September',
      'Oktober',
      'November',
      'Dezember',
    ],
    ['Jan', 'Feb', 'Mär', 'Apr', 'Mai', 'Jun', 'Jul', 'Aug', 'Sep', 'Okt', 'Nov', 'Dez'],
  ),
};
