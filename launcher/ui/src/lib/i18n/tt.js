import ru from './ru.js';
import { monthNames } from './months.js';

// Account and clan notifications are worded in English and Russian only; this table shows the Russian,
// and so follows the Russian plural rule.
const { gameInstalled, gameUpdated, gameDeleted, foundUpdate, ...accountNotifications } =
  ru.notifications;

// Tatar.
export default {
  mainPage: 'Сәлам, %1$s!',
  guest: 'кунак',
  notifications: {
    gameInstalled: {
      title: 'Уен урнаштырылды',
      description: 'Уен уңышлы урнаштырылды!',
    },
    gameUpdated: {
      title: 'Уен яңартылды',
      description: 'Уен уңышлы яңартылды!',
    },
    gameDeleted: {
      title: 'Уен бетерелде',
      description: 'Уен уңышлы бетерелде...',
    },
    foundUpdate: {
      title: 'Уенның яңа яңартуы',
      description: 'Лаунчер уен өчен яңа яңарту тапты!',
    },
    ...accountNotifications,
  },
  settings: {
    title: 'Көйләүләр',
    launcher: ru.settings.launcher,
    notifications: {
      title: 'Хәбәрнамәләр',
      description:
        'Уенның яки лаунчерның яңа яңартулары, уен хәбәрнамәләре һ.б. турында хәбәр итүне кабызу',
    },
    profileType: {
      title: 'Профиль стиле',
      description: 'Лаунчерда берничә профиль стиле бар, иң ошаганын сайлагыз!',
      firstType: 'Лаунчер стиле 1',
      secondType: 'Лаунчер стиле 2',
      thirdType: 'Geometry Dash стиле',
    },
    language: {
      title: 'Лаунчер теле',
      description: 'Иң яхшы белгән телегезне сайлагыз',
    },
    versions: ru.settings.versions,
    intervals: ru.settings.intervals,
    themes: ru.settings.themes,
    accentColor: ru.settings.accentColor,
    game: 'Уен',
    gameFolder: {
      title: 'Уен папкасы',
      description: 'Уен папкасын ачу',
    },
    filesIntegrity: {
      title: 'Файлларның бөтенлеге',
      description: 'Уен файлларының бөтенлеген тикшерү',
    },
    deleteGame: {
      title: 'Уенны бетерү',
      description: 'Уен файлларын компьютерыгыздан бетерү',
    },
    updatesInterval: ru.settings.updatesInterval,
    username: ru.settings.username,
    password: ru.settings.password,
    loginButton: 'Аккаунтка керү',
    error: {
      wrongLoginOrPassword: 'Кулланучы исеме яки серсүз дөрес түгел!',
      activateAccount: 'Аккаунтыгызны активлаштырыгыз!',
      unexpectedError: 'Көтелмәгән хата!',
    },
    logout: {
      title: 'Чыгу',
      description: 'Чыннан да чыгарга телисезме?',
      button: 'Чыгу',
    },
  },
  months: monthNames(
    [
      'гыйнвар',
      'февраль',
      'март',
      'апрель',
      'май',
      'июнь',
      'июль',
      'август',
      'сентябрь',
      'октябрь',
      'ноябрь',
      'декабрь',
    ],
    ['гыйн', 'фев', 'март', 'апр', 'май', 'июн', 'июл', 'авг', 'сен', 'окт', 'ноя', 'дек'],
  ),
};
