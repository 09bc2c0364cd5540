// Archives meant for the game folder are unpacked beside it first, then moved in file by file:
// only the files asked for get placed (never the launcher's own), and the caller learns exactly
// which of them the archive held. The folder sits inside the game folder so that moves are renames.
import { isLauncherFile, joinPath, makeFolder, mapInOrder, removeQuietly, renamePath } from './native.js';

const STAGING_FOLDER = '.quorvane-staging';

export const stagingFolder = (game) => joinPath(game, STAGING_FOLDER);

// Only one install, update or repair runs at a time, so one folder serves them all.
export const clearStaging = (game) => removeQuietly(stagingFolder(game), true);

const parentOf = (path) => (path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '');

/** Moves the listed files (and makes the listed folders) into the game folder; answers those placed. */
export async function moveIntoGame(game, files, folders = []) {
  const staging = stagingFolder(game);
  const made = new Set(['']);
  for (const folder of folders) {
    await makeFolder(joinPath(game, folder));
    made.add(folder);
  }
  const wanted = files.filter((file) => !isLauncherFile(file));
  const failed = new Set();
  for (const parent of new Set(wanted.map(parentOf))) {
    if (made.has(parent)) continue;
    try {
      await makeFolder(joinPath(game, parent));
      made.add(parent);
    } catch (error) {
      console.error(`Folder ${parent} could not be made:`, error);
      failed.add(parent);
    }
  }
  // Thousands of renames: a few in flight hide the bridge's round trip.
  const moved = await mapInOrder(wanted, async (file) => {
    if (failed.has(parentOf(file))) return false;
    try {
      await renamePath(joinPath(staging, file), joinPath(game, file));
      return true;
    } catch (error) {
      console.error(`File ${file} could not be placed:`, error);
      return false;
    }
  }, 8);
  return wanted.filter((_, i) => moved[i]);
}
