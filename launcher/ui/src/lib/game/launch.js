// Starting the game and following whether it runs: a poll asks the process list twice a second.
import { invoke } from '$lib/bridge.js';
import { getSettings } from '$lib/settings.js';
import { installGame } from './install.js';
import { joinPath, openPath, pathExists } from './native.js';
import { changeIsGameRunningState, changeIsGameStartingState, gameState } from './state.svelte.js';
import { notifyPlayer } from './texts.js';
import { updateGame } from './update.js';

export const POLL_PERIOD = 500;
export const POLL_DELAY_AFTER_START = 1250;

let poll = null; // the one running poll's timer
let pollStart = null; // a poll about to start after a game start

/** Asks once whether a process of that executable name runs, and records the answer. */
export async function checkProcess(gameExe) {
  console.log('Game checked...');
  try {
    await invoke('check_processes', { process: gameExe });
    changeIsGameRunningState(true);
    return true;
  } catch {
    changeIsGameRunningState(false);
    return false;
  }
}

export function stopProcessPoll() {
  clearInterval(poll);
  clearTimeout(pollStart);
  poll = pollStart = null;
}

/**
 * Starts the process poll in place of any other; without a name its first tick reads it from the
 * settings (it never changes, so no tick after needs to ask again).
 */
export function startProcessPoll(gameExe) {
  stopProcessPoll();
  let name = gameExe ?? null;
  poll = setInterval(async () => {
    name ??= (await getSettings()).game_exe;
    checkProcess(name);
  }, POLL_PERIOD);
}

/** The play button: applies a pending install or update, or starts the game. */
export async function openOrInstallGame() {
  if (gameState.isGameRunning === true || gameState.isGameStarting === true) return;
  if (gameState.isPendingUpdate === true) return updateGame();
  stopProcessPoll();
  changeIsGameStartingState(true);
  let gameExe;
  let executable;
  let failure = null;
  try {
    const settings = await getSettings();
    gameExe = settings.game_exe;
    executable = joinPath(settings.resource_path, gameExe);
    await openPath(executable);
  } catch (error) {
    failure = error;
  }
  changeIsGameStartingState(false);
  changeIsGameRunningState(failure === null);
  if (failure === null) {
    // The game's process may take a moment to appear; polling at once would report it gone.
    pollStart = setTimeout(() => startProcessPoll(gameExe), POLL_DELAY_AFTER_START);
    return;
  }
  console.log('Failed to run game:', failure);
  startProcessPoll(gameExe);
  // Only a missing executable calls for an install; anything else would reinstall in a loop.
  if (executable && (await pathExists(executable).catch(() => true)) === false)
    return installGame();
  console.error('The game could not be started:', failure);
  notifyPlayer('gameStartFailed');
}

/** Shows the game folder in the file manager. */
export async function openGameFolder() {
  const { resource_path } = await getSettings();
  openPath(resource_path).catch((error) => console.error('Failed opening game folder:', error));
}
