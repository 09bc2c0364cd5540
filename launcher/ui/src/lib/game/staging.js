// Archives meant for the game folder are unpacked beside it first, then moved in: only what is asked
// for gets placed (never the launcher's own files), and the caller learns exactly which files the
// archive placed. The folder sits inside the game folder so that moves are renames.
//
// A move costs one bridge call whatever it carries, so whole entries move at once: an entry the game
// folder lacks goes over in one rename, and only a folder present on both sides is merged entry by
// entry. A fresh install thus takes a handful of renames, not one per file.
import {
  isLauncherFile,
  joinPath,
  listFolder,
  makeFolder,
  removePath,
  renamePath,
} from './native.js';

const STAGING_FOLDER = '.quorvane-staging';

export const stagingFolder = (game) => joinPath(game, STAGING_FOLDER);

/**
 * Removes the staging folder left by an earlier run (only one install, update or repair runs at a
 * time, so one folder serves them all). A link in its place is removed itself, never followed.
 * Answers false when something is left in its place.
 */
export async function clearStaging(game) {
  try {
    await removePath(stagingFolder(game), true);
    return true;
  } catch {
    // Gone already, or it could not be removed: only the game folder's listing tells.
    const entries = await listFolder(game).catch(() => null);
    return entries !== null && !entries.some((entry) => entry.name === STAGING_FOLDER);
  }
}

// The walk's paths as a tree: folder path -> names of its entries, files and folders apart.
function treeOf({ files, folders }) {
  const tree = new Map([['', { files: [], folders: [] }]]);
  const parentOf = (path) => (path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '');
  const nameOf = (path) => path.slice(path.lastIndexOf('/') + 1);
  for (const folder of folders) tree.set(folder, { files: [], folders: [] });
  for (const folder of folders) tree.get(parentOf(folder))?.folders.push(nameOf(folder));
  for (const file of files) tree.get(parentOf(file))?.files.push(nameOf(file));
  return tree;
}

/**
 * Moves what the staging folder holds (`staged`, its walk: relative files and folders) into the game
 * folder, as far as `wanted` asks: a file when `wanted.files` holds it, a folder when `wanted.folders`
 * holds it or it leads to a wanted file. The launcher's own files are never placed. Answers the files
 * placed and the folders that now stand in the game folder for them, as relative paths.
 */
export async function moveIntoGame(game, staged, wanted) {
  const staging = stagingFolder(game);
  const tree = treeOf(staged);
  const join = (folder, name) => (folder ? `${folder}/${name}` : name);
  const wantedFile = (path) => wanted.files.has(path) && !isLauncherFile(path);

  // A folder is needed when it is wanted or holds a needed entry; it moves whole only when
  // everything in it is needed too (nothing unwanted may come along).
  const needed = new Map();
  const whole = new Map();
  for (const folder of [...tree.keys()].sort().reverse()) {
    // deepest first
    const { files, folders } = tree.get(folder);
    const inside = [
      ...files.map((name) => wantedFile(join(folder, name))),
      ...folders.map((name) => needed.get(join(folder, name))),
    ];
    needed.set(
      folder,
      (wanted.folders.has(folder) && !isLauncherFile(folder)) || inside.some(Boolean),
    );
    whole.set(
      folder,
      !isLauncherFile(folder) &&
        files.every((name) => wantedFile(join(folder, name))) &&
        folders.every((name) => whole.get(join(folder, name)) && needed.get(join(folder, name))),
    );
  }

  const placed = { files: [], folders: [] };
  const claim = (folder) => {
    placed.folders.push(folder);
    const { files, folders } = tree.get(folder);
    for (const name of files) placed.files.push(join(folder, name));
    for (const name of folders) claim(join(folder, name));
  };
  const move = async (path, what) => {
    try {
      await renamePath(joinPath(staging, path), joinPath(game, path));
      return true;
    } catch (error) {
      console.error(`${what} ${path} could not be placed:`, error);
      return false;
    }
  };

  // Places the needed entries of one staged folder; `present` lists the game folder's entries of
  // the same path (null when that folder was just made and is empty).
  async function place(folder, present) {
    const there = new Map((present ?? []).map((entry) => [entry.name, entry]));
    const { files, folders } = tree.get(folder);
    for (const name of folders) {
      const path = join(folder, name);
      if (!needed.get(path)) continue;
      const existing = there.get(name);
      if (!existing && whole.get(path)) {
        if (await move(path, 'Folder')) claim(path);
      } else if (!existing) {
        try {
          await makeFolder(joinPath(game, path));
        } catch (error) {
          console.error(`Folder ${path} could not be made:`, error);
          continue;
        }
        placed.folders.push(path);
        await place(path, null);
      } else if (existing.isDirectory) {
        placed.folders.push(path);
        await place(path, await listFolder(joinPath(game, path)));
      } else {
        console.error(`Folder ${path} could not be placed: a file of that name is in the way.`);
      }
    }
    for (const name of files) {
      const path = join(folder, name);
      if (!wantedFile(path)) continue;
      if (there.get(name)?.isDirectory) {
        console.error(`File ${path} could not be placed: a folder of that name is in the way.`);
      } else if (await move(path, 'File')) {
        placed.files.push(path);
      }
    }
  }

  await place('', await listFolder(game));
  return placed;
}
