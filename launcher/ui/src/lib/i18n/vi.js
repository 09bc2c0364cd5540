import en from './en.js';
import { monthNames } from './months.js';

// Account and clan notifications are worded in English and Russian only; this table shows the English.
const { gameInstalled, gameUpdated, gameDeleted, foundUpdate, ...accountNotifications } =
  en.notifications;

// Vietnamese. The short month names end in a comma, which stands before the year when one follows.
export default {
  mainPage: 'Xin chào %1$s!',
  guest: 'Khách',
  notifications: {
    gameInstalled: {
      title: 'Trò chơi đã được cài đặt',
      description: 'Đã cài đặt trò chơi thành công!',
    },
    gameUpdated: {
      title: 'Trò chơi đã được cập nhật',
      description: 'Đã cập nhật trò chơi thành công!',
    },
    gameDeleted: {
      title: 'Trò chơi đã bị xóa',
      description: 'Đã xóa trò chơi thành công...',
    },
    foundUpdate: {
      title: 'Bản cập nhật trò chơi mới',
      description: 'Trình khởi chạy đã tìm thấy bản cập nhật mới cho trò chơi!',
    },
    ...accountNotifications,
  },
  settings: {
    title: 'Cài đặt',
    launcher: 'Trình khởi chạy',
    notifications: {
      title: 'Thông báo',
      description:
        'Bật thông báo như bản cập nhật mới của trò chơi/trình khởi chạy, thông báo trong trò chơi, v.v.',
    },
    profileType: {
      title: 'Kiểu hồ sơ',
      description: 'Trình khởi chạy có nhiều kiểu hồ sơ, hãy chọn kiểu bạn thích nhất!',
      firstType: 'Kiểu trình khởi chạy 1',
      secondType: 'Kiểu trình khởi chạy 2',
      thirdType: 'Kiểu Geometry Dash',
    },
    language: {
      title: 'Ngôn ngữ của trình khởi chạy',
      description: 'Chọn ngôn ngữ bạn thông thạo nhất',
    },
    versions: en.settings.versions,
    intervals: en.settings.intervals,
    themes: en.settings.themes,
    accentColor: en.settings.accentColor,
    game: en.settings.game,
    gameFolder: {
      title: 'Thư mục trò chơi',
      description: 'Mở thư mục trò chơi',
    },
    filesIntegrity: {
      title: 'Tính toàn vẹn của tệp',
      description: 'Kiểm tra tính toàn vẹn của các tệp trò chơi',
    },
    deleteGame: {
      title: 'Xóa trò chơi',
      description: 'Xóa các tệp trò chơi khỏi máy tính của bạn',
    },
    updatesInterval: en.settings.updatesInterval,
    username: 'Tên người dùng',
    password: 'Mật khẩu',
    loginButton: 'Đăng nhập vào tài khoản',
    error: {
      wrongLoginOrPassword: 'Sai tên người dùng hoặc mật khẩu!',
      activateAccount: 'Hãy kích hoạt tài khoản của bạn!',
      unexpectedError: 'Lỗi không mong muốn!',
    },
    logout: {
      title: 'Đăng xuất',
      description: 'Bạn có chắc chắn muốn đăng xuất không?',
      button: 'Đăng xuất',
    },
  },
  months: monthNames(
    Array.from({ length: 12 }, (_, i) => `Tháng ${i + 1}`),
    Array.from({ length: 12 }, (_, i) => `Tháng ${i + 1},`),
  ),
};
