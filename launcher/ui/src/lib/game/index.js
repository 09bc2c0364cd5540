// The game flow of the launcher's pages: install, update, verify, remove and start the game, and
// the state the play button shows.
import { openIndex } from './gameIndex.js';
import { createGlobals } from './state.svelte.js';

export {
  changeIsCheckingUpdateState,
  changeIsGameRunningState,
  changeIsGameStartingState,
  changePendingUpdateState,
  changeUpdatingGameState,
  exposePlayButtonView,
  gameState,
  isBusy,
  PLAY_BUTTON_EVENT,
  playButtonClasses,
  playButtonView,
  updatePlayButtonState,
} from './state.svelte.js';
export { checkUpdates, cleanTemporaryFiles, installGame } from './install.js';
export { downloadSpecificFiles, patchGame, updateGame } from './update.js';
export { verifyGameFilesIntegrity } from './verify.js';
export { uninstallGame } from './uninstall.js';
export {
  checkProcess,
  openGameFolder,
  openOrInstallGame,
  startProcessPoll,
  stopProcessPoll,
} from './launch.js';
export { getLatestUpdateTimestamp } from './service.js';

/**
 * Creates the game flow's globals (keeping existing ones) before its first wait, then opens the
 * game-file index. Rejects when the index cannot be opened; the globals exist regardless.
 */
export async function initializeEvents() {
  createGlobals();
  await openIndex();
}
