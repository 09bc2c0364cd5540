// The integrity check: every indexed file hashed again and compared with its row; whatever differs
// or is missing is fetched whole from the update service, hashed again and recorded.
import { getSettings } from '$lib/settings.js';
import { inTransaction, select, upsertFile } from './gameIndex.js';
import { fileDigest, isLauncherFile, joinPath, mapInOrder } from './native.js';
import { changeUpdatingGameState, isBusy } from './state.js';
import { notifyPlayer } from './texts.js';
import { downloadSpecificFiles } from './update.js';

export async function verifyGameFilesIntegrity() {
  if (isBusy()) return;
  changeUpdatingGameState(true);
  try {
    const game = (await getSettings()).resource_path;
    console.log('Verifying game files integrity...');
    const rows = (await select('SELECT * FROM files')).filter((row) => !isLauncherFile(row.file));
    const digests = await mapInOrder(rows, (row) => fileDigest(joinPath(game, row.file)).catch(() => null));
    const damaged = [];
    const found = new Map(); // what each damaged file hashed to before the repair
    rows.forEach((row, i) => {
      if (digests[i] === null) console.log('File', row.file, 'was not found');
      if (digests[i] !== row.md5) {
        damaged.push(row.file);
        found.set(row.file, digests[i]);
      }
    });
    if (damaged.length === 0) {
      console.log('All files are fine!');
      notifyPlayer('filesVerified');
      return;
    }
    console.log('Found damaged files!');
    if (!(await downloadSpecificFiles(damaged))) {
      notifyPlayer('filesRepairFailed');
      return;
    }
    // A file counts as repaired once it is back and no longer what it was; the others keep their rows.
    const after = await mapInOrder(damaged, (file) => fileDigest(joinPath(game, file)).catch(() => null));
    const repaired = damaged.map((file, i) => [file, after[i]])
      .filter(([file, digest]) => typeof digest === 'string' && digest !== found.get(file));
    await inTransaction(repaired.map(upsertFile));
    console.log('Repaired files:', repaired.map(([file]) => file));
    notifyPlayer(repaired.length === damaged.length ? 'filesRepaired' : 'filesRepairFailed');
  } catch (error) {
    console.error('Failed verifying game files:', error);
    notifyPlayer('filesRepairFailed');
  } finally {
    changeUpdatingGameState(false);
  }
}
