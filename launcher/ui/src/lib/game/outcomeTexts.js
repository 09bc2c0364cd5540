// Notifications that tell the player how a repair or a game start ended, or that an install failed,
// in each language of the launcher's tables (same codes).
export const outcomeTexts = {
  en: {
    filesVerified: { title: 'Game files checked', description: 'All game files are intact.' },
    filesRepaired: {
      title: 'Game files repaired',
      description: 'Damaged game files were downloaded again.',
    },
    filesRepairFailed: {
      title: 'Game files not repaired',
      description: 'Some game files could not be repaired.',
    },
    gameStartFailed: { title: 'Game did not start', description: 'The game could not be started.' },
    gameInstallFailed: {
      title: 'Game was not installed',
      description: 'The game could not be installed.',
    },
  },
  ru: {
    filesVerified: { title: 'Файлы игры проверены', description: 'Все файлы игры в порядке.' },
    filesRepaired: {
      title: 'Файлы игры восстановлены',
      description: 'Повреждённые файлы игры загружены заново.',
    },
    filesRepairFailed: {
      title: 'Файлы игры не восстановлены',
      description: 'Некоторые файлы игры не удалось восстановить.',
    },
    gameStartFailed: { title: 'Игра не запустилась', description: 'Не удалось запустить игру.' },
    gameInstallFailed: { title: 'Игра не установлена', description: 'Не удалось установить игру.' },
  },
  fr: {
    filesVerified: {
      title: 'Fichiers du jeu vérifiés',
      description: 'Tous les fichiers du jeu sont intacts.',
    },
    filesRepaired: {
      title: 'Fichiers du jeu réparés',
      description: 'Les fichiers endommagés ont été téléchargés à nouveau.',
    },
    filesRepairFailed: {
      title: 'Fichiers du jeu non réparés',
      description: "Certains fichiers du jeu n'ont pas pu être réparés.",
    },
    gameStartFailed: {
      title: "Le jeu n'a pas démarré",
      description: "Le jeu n'a pas pu être lancé.",
    },
    gameInstallFailed: {
      title: "Le jeu n'a pas été installé",
      description: "Le jeu n'a pas pu être installé.",
    },
  },
  bm: {
    filesVerified: {
      title: 'Fail permainan disemak',
      description: 'Semua fail permainan dalam keadaan baik.',
    },
    filesRepaired: {
      title: 'Fail permainan dibaiki',
      description: 'Fail permainan yang rosak telah dimuat turun semula.',
    },
    filesRepairFailed: {
      title: 'Fail permainan tidak dibaiki',
      description: 'Sesetengah fail permainan tidak dapat dibaiki.',
    },
    gameStartFailed: {
      title: 'Permainan tidak bermula',
      description: 'Permainan tidak dapat dimulakan.',
    },
    gameInstallFailed: {
      title: 'Permainan tidak dipasang',
      description: 'Permainan tidak dapat dipasang.',
    },
  },
  vi: {
    filesVerified: {
      title: 'Đã kiểm tra tệp trò chơi',
      description: 'Tất cả tệp trò chơi đều nguyên vẹn.',
    },
    filesRepaired: {
      title: 'Đã sửa tệp trò chơi',
      description: 'Các tệp trò chơi bị hỏng đã được tải lại.',
    },
    filesRepairFailed: {
      title: 'Chưa sửa được tệp trò chơi',
      description: 'Một số tệp trò chơi không thể sửa được.',
    },
    gameStartFailed: {
      title: 'Trò chơi không khởi động',
      description: 'Không thể khởi động trò chơi.',
    },
    gameInstallFailed: {
      title: 'Chưa cài đặt được trò chơi',
      description: 'Không thể cài đặt trò chơi.',
    },
  },
  tt: {
    filesVerified: {
      title: 'Уен файллары тикшерелде',
      description: 'Уенның барлык файллары тәртиптә.',
    },
    filesRepaired: {
      title: 'Уен файллары төзәтелде',
      description: 'Зарарланган уен файллары яңадан йөкләнде.',
    },
    filesRepairFailed: {
      title: 'Уен файллары төзәтелмәде',
      description: 'Кайбер уен файлларын төзәтеп булмады.',
    },
    gameStartFailed: { title: 'Уен башланмады', description: 'Уенны җибәреп булмады.' },
    gameInstallFailed: { title: 'Уен урнаштырылмады', description: 'Уенны урнаштырып булмады.' },
  },
  de: {
    filesVerified: {
      title: 'Spieldateien geprüft',
      description: 'Alle Spieldateien sind in Ordnung.',
    },
    filesRepaired: {
      title: 'Spieldateien repariert',
      description: 'Beschädigte Spieldateien wurden neu heruntergeladen.',
    },
    filesRepairFailed: {
      title: 'Spieldateien nicht repariert',
      description: 'Einige Spieldateien konnten nicht repariert werden.',
    },
    gameStartFailed: {
      title: 'Spiel nicht gestartet',
      description: 'Das Spiel konnte nicht gestartet werden.',
    },
    gameInstallFailed: {
      title: 'Spiel nicht installiert',
      description: 'Das Spiel konnte nicht installiert werden.',
    },
  },
};
