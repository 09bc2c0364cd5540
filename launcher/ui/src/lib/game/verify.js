// The integrity check: every indexed file hashed again and compared with its row; whatever differs
// or is missing is fetched whole from the update service, hashed again and recorded.
import { getSettings } from '$lib/settings.js';
import { hashFiles, inTransaction, select, upsertFiles } from './gameIndex.js';
import { fileDigests, isLauncherFile, joinPath } from './native.js';
import { changeUpdatingGameState, isBusy } from './state.svelte.js';
import { notifyPlayer } from './texts.js';
import { fetchFiles } from './update.js';

export async function verifyGameFilesIntegrity() {
  if (isBusy()) return;
  changeUpdatingGameState(true);
  try {
    const game = (await getSettings()).resource_path;
    console.log('Verifying game files integrity...');
    const rows = (await select('SELECT * FROM files')).filter((row) => !isLauncherFile(row.file));
    const answers = await fileDigests(rows.map((row) => joinPath(game, row.file)));
    const digests = answers.map((answer) => (typeof answer === 'string' ? answer : null));
    const damaged = [];
    rows.forEach((row, i) => {
      if (digests[i] === null) console.log('File', row.file, 'was not found');
      if (digests[i] !== row.md5) damaged.push(row.file);
    });
    if (damaged.length === 0) {
      console.log('All files are fine!');
      notifyPlayer('filesVerified');
      return;
    }
    console.log('Found damaged files!');
    const repaired = (await fetchFiles(damaged, false))?.placed ?? null;
    if (repaired === null) {
      notifyPlayer('filesRepairFailed');
      return;
    }
    await inTransaction(upsertFiles(await hashFiles(game, repaired)));
    console.log('Repaired files:', repaired);
    notifyPlayer(repaired.length === damaged.length ? 'filesRepaired' : 'filesRepairFailed');
  } catch (error) {
    console.error('Failed verifying game files:', error);
    notifyPlayer('filesRepairFailed');
  } finally {
    changeUpdatingGameState(false);
  }
}
