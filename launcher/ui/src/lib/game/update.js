// Game updates: one patch archive per update id, applied in the order the update service listed
// them, and the re-download of chosen files from the service's files endpoint.
import { invoke } from '$lib/bridge.js';
import { getSettings } from '$lib/settings.js';
import {
  deleteFiles,
  deleteFolders,
  hashFiles,
  indexedDigests,
  inTransaction,
  markIndex,
  removeEmptyFolders,
  upsertFiles,
  upsertFolders,
  walkFolder,
} from './gameIndex.js';
import { cleanTemporaryFiles, installedUpdateTime, installHoldingLock } from './install.js';
import {
  cacheFolder,
  fileDigest,
  isLauncherFile,
  joinPath,
  pathExists,
  removePath,
  removeQuietly,
  renamePath,
} from './native.js';
import { positiveIntegerText } from './service.js';
import { clearStaging, moveIntoGame, stagingFolder } from './staging.js';
import {
  changePendingUpdateState,
  changeUpdatingGameState,
  gameState,
  isBusy,
} from './state.svelte.js';
import { expectNull, logFailure, StepFailure } from './steps.js';
import { notifyPlayer } from './texts.js';

export const PATCH_TOOL = 'bin/hpatch.exe';

// The first listed update newer than `after`, read afresh from the last check's list.
function nextUpdate(after) {
  const ids = gameState.new_updates.map(positiveIntegerText);
  return ids.find((id) => id !== null && Number(id) > Number(after)) ?? null;
}

/** What a patch archive's entries ask for, by their last two characters. */
export function planEntries(entries) {
  const plan = { patch: [], fetch: [], remove: [] };
  const actions = { '.p': plan.patch, '.m': plan.fetch, '.d': plan.remove };
  for (const entry of entries) {
    const list = actions[entry.slice(-2)];
    const target = entry.slice(0, -2);
    if (list && target && !target.endsWith('/') && !isLauncherFile(target)) list.push(target);
  }
  return plan;
}

/**
 * Applies every pending update newer than the installed game, oldest first; installs the game
 * instead when none is installed. Stops at the first update that fails.
 */
export async function updateGame() {
  if (isBusy()) return;
  changeUpdatingGameState(true);
  changePendingUpdateState(false);
  let installed;
  try {
    installed = installedUpdateTime(await getSettings());
  } catch (error) {
    console.error('Failed updating game:', error);
    changeUpdatingGameState(false);
    return;
  }
  if (installed === null) return installHoldingLock();
  try {
    if (nextUpdate(installed) === null) {
      console.log('No updates to apply.');
      return;
    }
    // Files fetched whole during this run are already at the service's newest version; a later
    // patch of the same run must leave them alone.
    const run = { newest: new Set() };
    for (let id = nextUpdate(installed); id !== null; id = nextUpdate(id)) {
      if (!(await patchGame(id, run))) {
        console.error('Game update stopped at update', id);
        return;
      }
    }
    notifyPlayer('gameUpdated');
    console.log('Game successfully updated!');
  } finally {
    await cleanTemporaryFiles();
    changeUpdatingGameState(false);
  }
}

/**
 * Applies one update's patch archive and records its time as the installed one. Answers false when
 * any part failed; files it had not yet replaced keep their contents then.
 */
export async function patchGame(updateId, run = { newest: new Set() }) {
  const id = positiveIntegerText(updateId);
  if (id === null) return false; // it becomes part of a path and of the stored update time
  const settings = await getSettings();
  const game = settings.resource_path;
  const cache = await cacheFolder();
  const archive = joinPath(cache, `patch_${id}.7z`);
  const folder = joinPath(cache, `patch_${id}`);
  const outputs = []; // new versions written beside their files, swapped in only once all exist
  try {
    console.log(`Downloading patch ${id}...`);
    await expectNull(
      invoke('download_file', {
        url: `${settings.updates_api_url}download/${id}`,
        tempPath: archive,
      }),
      'Failed downloading archive:',
    );
    console.log(`Unpacking patch ${id}...`);
    await removeQuietly(folder, true); // entries of a run that was cut short must not mix in
    await expectNull(
      invoke('unpack_archive', { archivePath: archive, extractPath: folder }),
      'Failed extracting archive:',
    );

    console.log(`Patching ${id}...`);
    const entries = await walkFolder(folder);
    const plan = planEntries(entries.files);
    // The index tells the game's files from the player's (saves, own files): an entry removes only
    // an indexed file, and replaces a file the index does not list only when it is not there yet.
    const recorded = await indexedDigests([...plan.patch, ...plan.fetch, ...plan.remove]);
    const unindexed = new Set(); // entries' files the index does not list that stand in the game folder
    for (const file of [...plan.patch, ...plan.fetch].filter((path) => !recorded.has(path))) {
      if ((await pathExists(joinPath(game, file)).catch(() => true)) !== false) unindexed.add(file);
    }
    const fetch = plan.fetch.filter((file) => !run.newest.has(file));
    for (const file of fetch) console.log('Will download', file);

    // A diff applies only to the version it was made from: the indexed one. A file that differs
    // (changed, missing, or already patched by a run that was cut short) is fetched whole instead.
    const patched = [];
    for (const file of plan.patch) {
      if (run.newest.has(file)) continue;
      const target = joinPath(game, file);
      const digest = recorded.has(file) ? await fileDigest(target).catch(() => null) : null;
      if (digest === null || digest !== recorded.get(file)) {
        console.log('Will download', file);
        fetch.push(file);
        continue;
      }
      const output = `${target}_new`;
      outputs.push(output);
      const result = await invoke('plugin:shell|execute', {
        program: PATCH_TOOL,
        args: [target, joinPath(folder, `${file}.p`), output],
      });
      if (result?.code !== 0) {
        throw new StepFailure(
          'Failed patching file:',
          `${file} (${result?.stderr || `exit status ${result?.code}`})`,
        );
      }
      if (!(await pathExists(output)))
        throw new StepFailure('Failed patching file:', `${file} (no new version written)`);
      patched.push(file);
    }

    const fetched = fetch.length
      ? await fetchFiles(fetch, true, unindexed)
      : { placed: [], kept: [] };
    if (!fetched || fetched.placed.length + fetched.kept.length !== fetch.length) {
      throw new StepFailure(
        'Failed patching game:',
        `files of update ${id} could not be downloaded`,
      );
    }
    for (const file of patched) {
      await renamePath(joinPath(game, `${file}_new`), joinPath(game, file));
      console.log('Patched', file);
    }
    outputs.length = 0;

    const removed = [];
    for (const file of plan.remove) {
      if (!recorded.has(file)) {
        console.log('Not removing', file, '(the game does not list it)');
        continue;
      }
      const target = joinPath(game, file);
      try {
        await removePath(target);
      } catch (error) {
        console.error(error);
        if ((await pathExists(target).catch(() => true)) !== false) {
          console.error(`File ${file} could not be removed; it stays in the index.`);
          continue;
        }
      }
      run.newest.delete(file);
      removed.push(file);
      console.log('Removed', file);
    }

    // The patch names each folder it touches; those left empty go, the others belong to the game.
    const folders = await removeEmptyFolders(game, entries.folders);
    const rows = await hashFiles(game, [...patched, ...fetched.placed]);
    await inTransaction([
      ...upsertFiles(rows),
      ...deleteFiles(removed),
      ...deleteFolders(folders.gone),
      ...upsertFolders(folders.kept),
      markIndex(id),
    ]);
    localStorage.setItem('update_time', id);
    for (const file of fetched.placed) run.newest.add(file);
    return true;
  } catch (error) {
    logFailure(error, 'Failed extracting archive:');
    for (const output of outputs) await removeQuietly(output);
    return false;
  } finally {
    await cleanTemporaryFiles(id);
  }
}

/** Downloads the listed game files whole, in one archive, into the game folder. */
export async function downloadSpecificFiles(files) {
  return (await fetchFiles(files, true)) !== null;
}

/**
 * Downloads the listed game files whole and puts them in place; answers {placed, kept}, or null
 * when the archive could not be had or, with `complete`, lacks any of them (then none is placed).
 * A file of `unindexed` (standing in the game folder, not the game's by the index) is placed only
 * when the downloaded copy is the very same file (an update cut short had placed it already);
 * otherwise it is the player's and is kept as it is.
 */
export async function fetchFiles(files, complete, unindexed = new Set()) {
  const settings = await getSettings();
  const game = settings.resource_path;
  console.log('Downloading some specific files...');
  const archive = joinPath(await cacheFolder(), 'download.7z');
  const succeeded = async (call, label) => {
    try {
      const reply = await call;
      if (reply == null) return true;
      console.error(label, reply);
    } catch (error) {
      console.error(label, error);
    }
    return false;
  };
  const body = JSON.stringify({ files });
  if (
    !(await succeeded(
      invoke('download_archive', {
        url: `${settings.updates_api_url}files`,
        tempPath: archive,
        files: body,
      }),
      'Failed to download files:',
    ))
  )
    return null;
  console.log('Unpacking downloaded files...');
  try {
    if (!(await clearStaging(game))) {
      console.error(
        'Failed to extract files:',
        'the staging folder left by an earlier run could not be removed',
      );
      return null;
    }
    if (
      !(await succeeded(
        invoke('unpack_archive', { archivePath: archive, extractPath: stagingFolder(game) }),
        'Failed to extract files:',
      ))
    )
      return null;
    await removePath(archive).catch((error) => console.error(error));
    const staged = await walkFolder(stagingFolder(game));
    const held = new Set(staged.files);
    const missing = files.filter((file) => !held.has(file));
    if (missing.length) {
      console.error('Failed to extract files:', `the archive lacks ${missing.join(', ')}`);
      if (complete) return null;
    }
    const kept = [];
    for (const file of files.filter((path) => unindexed.has(path) && held.has(path))) {
      const [theirs, ours] = await Promise.all(
        [joinPath(game, file), joinPath(stagingFolder(game), file)].map((path) =>
          fileDigest(path).catch(() => null),
        ),
      );
      if (theirs === null || theirs !== ours) {
        console.log('Not replacing', file, '(the game does not list it)');
        kept.push(file);
      }
    }
    const wanted = files.filter((file) => held.has(file) && !kept.includes(file));
    const placed = await moveIntoGame(game, staged, { files: new Set(wanted), folders: new Set() });
    console.log('Extracted downloaded files!');
    return { placed: placed.files, kept };
  } finally {
    await clearStaging(game);
  }
}
