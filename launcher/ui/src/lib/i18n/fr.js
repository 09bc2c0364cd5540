import en from './en.js';
import { monthNames } from './months.js';

// Account and clan notifications are worded in English and Russian only; this table shows the English.
const { gameInstalled, gameUpdated, gameDeleted, foundUpdate, ...accountNotifications } =
  en.notifications;

// French.
export default {
  mainPage: 'Salut %1$s !',
  guest: 'invité',
  notifications: {
    gameInstalled: {
      title: 'Jeu installé',
      description: 'Le jeu a été installé avec succès !',
    },
    gameUpdated: {
      title: 'Jeu mis à jour',
      description: 'Le jeu a été mis à jour avec succès !',
    },
    gameDeleted: {
      title: 'Jeu supprimé',
      description: 'Le jeu a été supprimé avec succès...',
    },
    foundUpdate: {
      title: 'Nouvelle mise à jour du jeu',
      description: 'Le launcher a trouvé une nouvelle mise à jour du jeu !',
    },
    ...accountNotifications,
  },
  settings: {
    title: 'Paramètres',
    launcher: en.settings.launcher,
    notifications: {
      title: en.settings.notifications.title,
      description:
        'Activer les notifications : nouvelle mise à jour du jeu ou du launcher, notifications du jeu, etc.',
    },
    profileType: {
      title: 'Style du profil',
      description:
        'Le launcher propose plusieurs styles de profil, choisissez celui que vous préférez !',
      firstType: 'Style launcher 1',
      secondType: 'Style launcher 2',
      thirdType: 'Style Geometry Dash',
    },
    language: {
      title: 'Langue du launcher',
      description: 'Choisissez la langue que vous connaissez le mieux',
    },
    versions: en.settings.versions,
    intervals: en.settings.intervals,
    themes: en.settings.themes,
    accentColor: en.settings.accentColor,
    game: 'Jeu',
    gameFolder: {
      title: 'Dossier du jeu',
      description: 'Ouvrir le dossier du jeu',
    },
    filesIntegrity: {
      title: 'Intégrité des fichiers',
      description: 'Vérifier l’intégrité des fichiers du jeu',
    },
    deleteGame: {
      title: 'Supprimer le jeu',
      description: 'Supprimer les fichiers du jeu de votre ordinateur',
    },
    updatesInterval: en.settings.updatesInterval,
    username: 'Nom d’utilisateur',
    password: 'Mot de passe',
    loginButton: 'Se connecter au compte',
    error: {
      wrongLoginOrPassword: 'Nom d’utilisateur ou mot de passe incorrect !',
      activateAccount: 'Activez votre compte !',
      unexpectedError: 'Erreur inattendue !',
    },
    logout: {
      title: 'Déconnexion',
      description: 'Voulez-vous vraiment vous déconnecter ?',
      button: 'Se déconnecter',
    },
  },
  months: monthNames(
    [
      'janvier',
      'février',
      'mars',
      'avril',
      'mai',
      'juin',
      'juillet',
      'août',
      'septembre',
      'octobre',
      'novembre',
      'décembre',
    ],
    ['jan', 'fév', 'mar', 'avr', 'mai', 'jun', 'jul', 'aou', 'sep', 'oct', 'nov', 'déc'],
  ),
};
