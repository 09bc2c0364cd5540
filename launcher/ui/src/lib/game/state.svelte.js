// The game flow's run-time state, held here once: five flags and the update ids of the last check
// that found any. Nothing of it is stored: a reload starts afresh.
//
// Pages outside this module have always seen the state as window globals and one document event;
// those stay as its outward face: each global reads (and writes) this state, the play button's view
// globals are derived from the flags, and every setter announces its change with the event.
import styles from '$lib/styles/library.module.css';

// The button takes presses only with `isAvailable`, and its striped overlay shows only with `show`.
export const playButtonClasses = { show: styles.show, isAvailable: styles.isAvailable };

export const PLAY_BUTTON_EVENT = 'playButtonStateChange';

// One event object for the life of the page; listeners read the state, the event carries nothing.
const playButtonEvent = new Event(PLAY_BUTTON_EVENT, { bubbles: true });

const FLAGS = [
  'isCheckingUpdate',
  'isUpdatingGame',
  'isGameStarting',
  'isGameRunning',
  'isPendingUpdate',
];

class GameState {
  isCheckingUpdate = $state(false);
  isUpdatingGame = $state(false);
  isGameStarting = $state(false);
  isGameRunning = $state(false);
  isPendingUpdate = $state(false);
  // Read only by the update step, never shown: kept as given rather than made deeply reactive.
  new_updates = $state.raw([]);
}

export const gameState = new GameState();

/**
 * What the play button shows: its icon (0 play, 1 busy, 2 install or update waiting), its extra
 * class (`isAvailable` when it takes presses) and the overlay's (`show` while the stripes show).
 * The first matching row wins; a flag counts only when it is exactly true.
 */
export function playButtonView(flags = gameState) {
  const on = (flag) => flags[flag] === true;
  const view = (state, available, overlay) => ({
    state,
    isAvailable: available ? playButtonClasses.isAvailable : '',
    animation: overlay ? playButtonClasses.show : '',
  });
  if (on('isUpdatingGame')) return view(1, false, true);
  if (on('isCheckingUpdate') || on('isGameStarting')) return view(1, true, false);
  if (on('isPendingUpdate')) return view(2, true, false);
  if (on('isGameRunning')) return view(0, false, true);
  return view(0, true, false);
}

/** The play button's icon state; the pages call it as a window global. */
export function updatePlayButtonState() {
  return playButtonView().state;
}

function setter(flag) {
  return (value) => {
    gameState[flag] = value;
    // Announced once the caller's turn is over, so that two setters called back to back are both
    // in place by the first event.
    return Promise.resolve().then(() => {
      document.dispatchEvent(playButtonEvent);
    });
  };
}

// Counts the changes of the busy flag: work that waited on the network can tell whether the game
// files were taken or let go meanwhile.
let busyChanges = 0;
let whenFree = null; // what waits for the game files to be let go

const changeBusyFlag = setter('isUpdatingGame');

export function changeUpdatingGameState(value) {
  busyChanges += 1;
  const announced = changeBusyFlag(value);
  if (!isBusy() && whenFree !== null) {
    const task = whenFree;
    whenFree = null;
    announced.then(task);
  }
  return announced;
}

export const changeIsCheckingUpdateState = setter('isCheckingUpdate');
export const changeIsGameStartingState = setter('isGameStarting');
export const changeIsGameRunningState = setter('isGameRunning');
export const changePendingUpdateState = setter('isPendingUpdate');

/** True while the game files are installed, updated, verified or removed. */
export function isBusy() {
  return gameState.isUpdatingGame === true;
}

/** A mark of the busy flag's course: equal marks mean that it has not changed in between. */
export function busyMark() {
  return busyChanges;
}

/**
 * Runs `task` once the game files are free: after the event that announces their release, or at
 * once (after the caller's turn) when they are free now. Tasks asked for meanwhile are one: the
 * last one asked for runs.
 */
export function onceGameFilesFree(task) {
  if (isBusy()) whenFree = task;
  else Promise.resolve().then(task);
}

function expose(name, get, set) {
  Object.defineProperty(window, name, { get, set, configurable: true, enumerable: true });
}

/** The play button's view globals and `updatePlayButtonState`, derived from the flags. */
export function exposePlayButtonView() {
  expose('playButtonState', () => playButtonView().state);
  expose('playButtonIsAvailable', () => playButtonView().isAvailable);
  expose('gameUpdatingAnimation', () => playButtonView().animation);
  window.updatePlayButtonState = updatePlayButtonState;
}

// Globals of the pages' notification and login flows, which the game flow's start creates too.
const PAGE_GLOBALS = [
  ['hasNewNotifications', () => false],
  ['isLoggingIn', () => false],
  ['isNotificationsLoading', () => true],
  ['notifications', () => []],
];

/**
 * Makes the flags and the update list window globals over this state. A global that exists already
 * keeps its value, which the state takes over.
 */
export function createGlobals() {
  for (const name of [...FLAGS, 'new_updates']) {
    if (name in window) gameState[name] = window[name];
    expose(
      name,
      () => gameState[name],
      (value) => (gameState[name] = value),
    );
  }
  for (const [name, make] of PAGE_GLOBALS) if (!(name in window)) window[name] = make();
}
