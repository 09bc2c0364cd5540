// Notifications that tell the player how a repair or a game start ended, in each language of the
// launcher's tables (same codes).
export const outcomeTexts = {
  en: {
    filesVerified: { title: 'Game files checked', description: 'All game files are intact.' },
    filesRepaired: { title: 'Game files repaired', description: 'Damaged game files were downloaded again.' },
    filesRepairFailed: { title: 'Game files not repaired', description: 'Some game files could not be repaired.' },
    gameStartFailed: { title: 'Game did not start', description: 'The game could not be started.' },
  },
  ru: {
    filesVerified: { title: 'Файлы игры проверены', description: 'Все файлы игры в порядке.' },
    filesRepaired: { title: 'Файлы игры восстановлены', description: 'Повреждённые файлы игры загружены заново.' },
    filesRepairFailed: { title: 'Файлы игры не восстановлены', description: 'Некоторые файлы игры не удалось восстановить.' },
    gameStartFailed: { title: 'Игра не запустилась', description: 'Не удалось запустить игру.' },
  },
  fr: {
    filesVerified: { title: 'Fichiers du jeu vérifiés', description: 'Tous les fichiers du jeu sont intacts.' },
    filesRepaired: { title: 'Fichiers du jeu réparés', description: 'Les fichiers endommagés ont été téléchargés à nouveau.' },
    filesRepairFailed: { title: 'Fichiers du jeu non réparés', description: "Certains fichiers du jeu n'ont pas pu être réparés." },
    gameStartFailed: { title: "Le jeu n'a pas démarré", description: "Le jeu n'a pas pu être lancé." },
  },
  bm: {
    filesVerified: { title: 'Fail permainan disemak', description: 'Semua fail permainan dalam keadaan baik.' },
    filesRepaired: { title: 'Fail permainan dibaiki', description: 'Fail permainan yang rosak telah dimuat turun semula.' },
    filesRepairFailed: { title: 'Fail permainan tidak dibaiki', description: 'Sesetengah fail permainan tidak dapat dibaiki.' },
    gameStartFailed: { title: 'Permainan tidak bermula', description: 'Permainan tidak dapat dimulakan.' },
  },
  vi: {
    filesVerified: { title: 'Đã kiểm tra tệp trò chơi', description: 'Tất cả tệp trò chơi đều nguyên vẹn.' },
    filesRepaired: { title: 'Đã sửa tệp trò chơi', description: 'Các tệp trò chơi bị hỏng đã được tải lại.' },
    filesRepairFailed: { title: 'Chưa sửa được tệp trò chơi', description: 'Một số tệp trò chơi không thể sửa được.' },
    gameStartFailed: { title: 'Trò chơi không khởi động', description: 'Không thể khởi động trò chơi.' },
  },
  tt: {
    filesVerified: { title: 'Уен файллары тикшерелде', description: 'Уенның барлык файллары тәртиптә.' },
    filesRepaired: { title: 'Уен файллары төзәтелде', description: 'Зарарланган уен файллары яңадан йөкләнде.' },
    filesRepairFailed: { title: 'Уен файллары төзәтелмәде', description: 'Кайбер уен файлларын төзәтеп булмады.' },
    gameStartFailed: { title: 'Уен башланмады', description: 'Уенны җибәреп булмады.' },
  },
  de: {
    filesVerified: { title: 'Spieldateien geprüft', description: 'Alle Spieldateien sind in Ordnung.' },
    filesRepaired: { title: 'Spieldateien repariert', description: 'Beschädigte Spieldateien wurden neu heruntergeladen.' },
    filesRepairFailed: { title: 'Spieldateien nicht repariert', description: 'Einige Spieldateien konnten nicht repariert werden.' },
    gameStartFailed: { title: 'Spiel nicht gestartet', description: 'Das Spiel konnte nicht gestartet werden.' },
  },
};
