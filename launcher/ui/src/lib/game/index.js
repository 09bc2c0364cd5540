// PLACEHOLDER until the game flow lands: the names the page shell calls, doing nothing, so that the
// shell can be built and tested on its own. Replace this whole file at merge.

export const playButtonStateChange = new Event('playButtonStateChange', { bubbles: true });

export function updatePlayButtonState() {
  return 0;
}

async function setFlag(name, value) {
  globalThis[name] = value;
  updatePlayButtonState();
  await null;
  document.dispatchEvent(playButtonStateChange);
}

export const changeUpdatingGameState = (value) => setFlag('isUpdatingGame', value);
export const changeIsCheckingUpdateState = (value) => setFlag('isCheckingUpdate', value);
export const changeIsGameStartingState = (value) => setFlag('isGameStarting', value);
export const changeIsGameRunningState = (value) => setFlag('isGameRunning', value);
export const changePendingUpdateState = (value) => setFlag('isPendingUpdate', value);

export async function initializeEvents() {}

export async function checkUpdates() {
  return false;
}

export async function checkProcess() {
  return false;
}

// Starts the 500 ms poll of the game's process; the game start stops and restarts it.
export function startProcessPoll() {}

export async function openOrInstallGame() {}

// True while the game files are being installed, updated, verified or removed.
export function isBusy() {
  return globalThis.isUpdatingGame === true;
}
