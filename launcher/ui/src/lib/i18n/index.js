// placeholder: the language tables and formatters live in their own module; this stands in with the
// English texts the game flow and the game settings page show, until the real tables are merged.

const en = {
  notifications: {
    gameInstalled: { title: 'Game was installed', description: 'Game was successfully installed!' },
    gameUpdated: { title: 'Game was updated', description: 'Game was successfully updated!' },
    gameDeleted: { title: 'Game was deleted', description: 'Game was successfully deleted...' },
    foundUpdate: { title: 'New game update', description: 'Launcher found new update for game!' },
    filesVerified: { title: 'Game files checked', description: 'All game files are intact.' },
    filesRepaired: { title: 'Game files repaired', description: 'Damaged game files were downloaded again.' },
    filesRepairFailed: { title: 'Game files not repaired', description: 'Some game files could not be repaired.' },
    gameStartFailed: { title: 'Game did not start', description: 'The game could not be started.' },
  },
  settings: {
    title: 'Settings',
    game: 'Game',
    gameFolder: { title: 'Game folder', description: 'Open game folder' },
    filesIntegrity: { title: 'Files integrity', description: 'Verify integrity of game files' },
    deleteGame: { title: 'Delete game', description: 'Delete game files from your computer' },
    updatesInterval: { title: 'Checking updates', description: 'How often launcher will check game updates' },
    versions: { game: '%1$s', checkUpdates: 'Check updates', notInstalled: 'Not installed' },
    intervals: {
      every10Minutes: 'Every 10 minutes',
      every30Minutes: 'Every 30 minutes',
      every1Hour: 'Every hour',
      every6Hours: 'Every 6 hours',
      onlyAtStartup: 'Only at startup',
    },
  },
  months: {
    full: {
      january: 'january', february: 'february', march: 'march', april: 'april', may: 'may', june: 'june',
      july: 'july', august: 'august', september: 'september', october: 'october', november: 'november',
      december: 'december',
    },
  },
};

export const languageTables = { en };

export function printf(format, ...args) {
  return String(format).replace(/%(\d+)\$s/g, (whole, n) => (args[n - 1] === undefined ? whole : String(args[n - 1])));
}

export function timeConverter(seconds) {
  const date = new Date(Number(seconds) * 1000);
  const table = languageTables[localStorage.getItem('language')] ?? en;
  const month = Object.values(table.months.full)[date.getMonth()];
  return `${date.getDate()} ${month} ${date.getFullYear()}`;
}
