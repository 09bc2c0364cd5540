// The update check, the full install from the game archive, and the temporary files in the cache.
import { invoke } from '$lib/bridge.js';
import { getSettings } from '$lib/settings.js';
import {
  hashFiles,
  inTransaction,
  markIndex,
  upsertFiles,
  upsertFolders,
  walkFolder,
} from './gameIndex.js';
import { cacheFolder, isLauncherFile, joinPath, removeQuietly } from './native.js';
import { fetchUpdateIds, getLatestUpdateTimestamp, positiveIntegerText } from './service.js';
import { clearStaging, moveIntoGame, stagingFolder } from './staging.js';
import {
  busyMark,
  changeIsCheckingUpdateState,
  changePendingUpdateState,
  changeUpdatingGameState,
  gameState,
  isBusy,
  onceGameFilesFree,
} from './state.svelte.js';
import { expectNull, logFailure, StepFailure } from './steps.js';
import { notifyPlayer } from './texts.js';

/** The stored update time as decimal text, or null when no game is installed. */
export const installedUpdateTime = (settings) => positiveIntegerText(settings.update_time);

/**
 * Asks the update service for updates newer than the installed game. Answers true when the game is
 * current, false otherwise; never rejects.
 *
 * A check that overlapped an install, update, repair or removal decides nothing: the updates it
 * found may be the very ones being applied, and what that work set stands until it ends. It is run
 * once more when the game files are free, against the update time stored by then; that check alone
 * sets the flag and tells the player. The list it found is kept all the same: an update under way
 * reads the list afresh before each step, so one published meanwhile is applied in the same run
 * instead of being offered once the run is over.
 */
export async function checkUpdates() {
  if (gameState.isCheckingUpdate === true) return false;
  const mark = busyMark();
  await changeIsCheckingUpdateState(true);
  let found; // the flag it would set (pending), whether the game is current, the ids it listed
  try {
    const since = installedUpdateTime(await getSettings());
    if (since === null) {
      console.log('You should install game ;)');
      found = { pending: true };
    } else {
      const ids = (await fetchUpdateIds(since)).filter((id) => Number(id) > Number(since));
      found = ids.length === 0 ? { pending: false, current: true } : { pending: true, ids };
    }
  } catch (error) {
    console.error('Failed checking updates:', error);
    found = { pending: false };
  }
  changeIsCheckingUpdateState(false);
  if (isBusy() || busyMark() !== mark) {
    console.log(
      'The game files were busy during the update check; it runs again once they are free.',
    );
    if (found.ids) gameState.new_updates = found.ids;
    onceGameFilesFree(checkAgain);
    return false;
  }
  if (found.ids) {
    notifyPlayer('foundUpdate');
    console.log('Updates were found!');
    gameState.new_updates = found.ids;
  } else if (found.current) {
    console.log('No updates available. Latest version!');
  }
  changePendingUpdateState(found.pending);
  return found.current === true;
}

// The check once more, never while the game files are busy.
function checkAgain() {
  if (isBusy()) onceGameFilesFree(checkAgain);
  else checkUpdates();
}

/** Installs the whole game from the service's game archive. Settles when the install has ended. */
export async function installGame() {
  if (isBusy()) return;
  changeUpdatingGameState(true);
  changePendingUpdateState(false);
  await installHoldingLock();
}

// The install proper, for a caller that has set the busy flag; releases it.
export async function installHoldingLock() {
  let game = null;
  let failed = true;
  try {
    const settings = await getSettings();
    const timestamp = await getLatestUpdateTimestamp();
    if (timestamp === 0)
      throw new StepFailure(
        'Failed installing game:',
        'the update service gave no valid update time',
      );
    const archive = joinPath(await cacheFolder(), 'temp.7z');

    console.log('Starting downloading game...');
    await expectNull(
      invoke('download_file', { url: `${settings.updates_api_url}download/0`, tempPath: archive }),
      'Failed downloading archive:',
    );

    console.log('Unpacking game...');
    game = settings.resource_path;
    if (!(await clearStaging(game))) {
      throw new StepFailure(
        'Failed extracting archive:',
        'the staging folder left by an earlier run could not be removed',
      );
    }
    await expectNull(
      invoke('unpack_archive', { archivePath: archive, extractPath: stagingFolder(game) }),
      'Failed extracting archive:',
    );

    console.log(
      'Adding all files to SQL... (that means it also calculates MD5 checksum for all files)',
    );
    // The archive's own walk tells exactly what the game consists of; nothing else gets indexed.
    const unpacked = await walkFolder(stagingFolder(game));
    const placed = await moveIntoGame(game, unpacked, {
      files: new Set(unpacked.files),
      folders: new Set(unpacked.folders),
    });
    if (placed.files.length !== unpacked.files.filter((file) => !isLauncherFile(file)).length) {
      throw new StepFailure('Failed extracting archive:', 'not every file could be put in place');
    }
    const rows = await hashFiles(game, placed.files);
    await inTransaction([
      ...upsertFiles(rows),
      ...upsertFolders(placed.folders),
      markIndex(timestamp),
    ]);
    localStorage.setItem('update_time', timestamp);

    notifyPlayer('gameInstalled');
    console.log('Game successfully downloaded!');
    failed = false;
  } catch (error) {
    logFailure(error, 'Failed extracting archive:');
  } finally {
    if (game) await clearStaging(game);
    await cleanTemporaryFiles();
    if (failed) {
      notifyPlayer('gameInstallFailed');
      // Without a game the button offers the install again; it must never show play for a game
      // that is not there.
      if (positiveIntegerText(localStorage.getItem('update_time')) === null)
        changePendingUpdateState(true);
    }
    changeUpdatingGameState(false);
  }
}

/** Removes the game archive and, given an update id, that update's archive and folder. */
export async function cleanTemporaryFiles(id = 0) {
  const cache = await cacheFolder();
  if (!(await removeQuietly(joinPath(cache, 'temp.7z')))) {
    console.log('Temporary game archive was not found. Nothing to delete!');
  }
  const update = positiveIntegerText(id);
  if (update === null) return;
  if (!(await removeQuietly(joinPath(cache, `patch_${update}.7z`)))) {
    console.log('Temporary patch archive was not found. 🤨');
  }
  if (!(await removeQuietly(joinPath(cache, `patch_${update}`), true))) {
    console.log('Temporary patch folder was not found. 🤨');
  }
}
