import en from './en.js';
import { monthNames } from './months.js';

// Account and clan notifications are worded in English and Russian only; this table shows the English.
const { gameInstalled, gameUpdated, gameDeleted, foundUpdate, ...accountNotifications } =
  en.notifications;

// Malay ("bm" is the launcher's own code for it).
export default {
  mainPage: 'Selamat Sejahtera %1$s!',
  guest: 'pemain',
  notifications: {
    gameInstalled: {
      title: 'Permainan telah dipasang',
      description: 'Permainan berjaya dipasang!',
    },
    gameUpdated: {
      title: 'Permainan telah dikemas kini',
      description: 'Permainan berjaya dikemas kini!',
    },
    gameDeleted: {
      title: 'Permainan telah dipadam',
      description: 'Permainan berjaya dipadam...',
    },
    foundUpdate: {
      title: 'Kemas kini permainan baharu',
      description: 'Pelancar menemui kemas kini baharu untuk permainan!',
    },
    ...accountNotifications,
  },
  settings: {
    title: en.settings.title,
    launcher: 'Pelancar',
    notifications: {
      title: 'Pemberitahuan',
      description:
        'Dayakan pemberitahuan seperti kemas kini permainan/pelancar baharu, pemberitahuan permainan dan lain-lain',
    },
    profileType: {
      title: 'Gaya profil',
      description: 'Pelancar mempunyai beberapa gaya profil, pilih yang paling anda suka!',
      firstType: 'Gaya pelancar 1',
      secondType: 'Gaya pelancar 2',
      thirdType: 'Gaya Geometry Dash',
    },
    language: {
      title: 'Bahasa pelancar',
      description: 'Pilih bahasa yang paling anda fahami',
    },
    versions: en.settings.versions,
    intervals: en.settings.intervals,
    themes: en.settings.themes,
    accentColor: en.settings.accentColor,
    game: en.settings.game,
    gameFolder: {
      title: 'Folder permainan',
      description: 'Buka folder permainan',
    },
    filesIntegrity: {
      title: 'Integriti fail',
      description: 'Sahkan integriti fail permainan',
    },
    deleteGame: {
      title: 'Padam permainan',
      description: 'Padam fail permainan daripada komputer anda',
    },
    updatesInterval: en.settings.updatesInterval,
    username: 'Nama pengguna',
    password: en.settings.password,
    loginButton: 'Log masuk ke akaun',
    error: {
      wrongLoginOrPassword: 'Nama pengguna atau kata laluan salah!',
      activateAccount: 'Aktifkan akaun anda!',
      unexpectedError: 'Ralat tidak dijangka!',
    },
    logout: {
      title: en.settings.logout.title,
      description: 'Adakah anda pasti mahu log keluar?',
      button: en.settings.logout.button,
    },
  },
  months: monthNames(
    [
      'januari',
      'februari',
      'mac',
      'april',
      'mei',
      'jun',
      'julei',
      'ogos',
      'september',
      'oktober',
      'november',
      'disember',
    ],
    ['jan', 'feb', 'mac', 'apr', 'mei', 'jun', 'jul', 'ogs', 'sep', 'okt', 'nov', 'dis'],
  ),
};
