// Removing the game: exactly the files and folders the index lists, never while the game runs.
import { getSettings } from '$lib/settings.js';
import { deleteFiles, inTransaction, markIndex, removeEmptyFolders, select } from './gameIndex.js';
import { checkUpdates } from './install.js';
import { checkProcess } from './launch.js';
import { isLauncherFile, joinPath, pathExists, removePath } from './native.js';
import {
  changePendingUpdateState,
  changeUpdatingGameState,
  gameState,
  isBusy,
} from './state.svelte.js';
import { notifyPlayer } from './texts.js';

export async function uninstallGame() {
  if (isBusy()) return;
  changeUpdatingGameState(true);
  let deleted = false;
  try {
    const settings = await getSettings();
    const game = settings.resource_path;
    if (gameState.isGameRunning === true || (await checkProcess(settings.game_exe))) {
      console.error('The game is running; it can be deleted once it has been closed.');
      return;
    }
    console.log('Deleting game...');
    // Rows go only for files that are gone: one that could not be removed stays known.
    const gone = [];
    for (const { file } of await select('SELECT file FROM files')) {
      if (isLauncherFile(file)) continue;
      const path = joinPath(game, file);
      try {
        await removePath(path);
      } catch {
        console.error(`File ${file} was not found.`);
        if ((await pathExists(path).catch(() => true)) !== false) continue;
      }
      gone.push(file);
    }
    // Folders that still hold something (the player's own files) stay on disk, but the game no
    // longer claims them: the index forgets every folder.
    await removeEmptyFolders(
      game,
      (await select('SELECT folder FROM folders')).map((row) => row.folder),
    );
    await inTransaction([...deleteFiles(gone), { query: 'DELETE FROM folders' }, markIndex(0)]);
    localStorage.setItem('update_time', '0');
    notifyPlayer('gameDeleted');
    console.log('Game was successfully deleted! ...');
    changePendingUpdateState(true);
    deleted = true;
  } catch (error) {
    console.error('Failed deleting game:', error);
  } finally {
    changeUpdatingGameState(false);
  }
  if (deleted) await checkUpdates();
}
