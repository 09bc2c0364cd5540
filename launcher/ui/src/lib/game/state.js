// The game flow's run-time state: five flags on the window, the play button's view derived from
// them, and the one document event that tells the pages a flag changed. Nothing here is stored: a
// reload starts afresh.
import styles from '$lib/styles/library.module.css';

// The button takes presses only with `isAvailable`, and its striped overlay shows only with `show`.
export const playButtonClasses = { show: styles.show, isAvailable: styles.isAvailable };

export const PLAY_BUTTON_EVENT = 'playButtonStateChange';

// One event object for the life of the page; listeners read the globals, the event carries nothing.
const playButtonEvent = new Event(PLAY_BUTTON_EVENT, { bubbles: true });

const FLAGS = ['isCheckingUpdate', 'isUpdatingGame', 'isGameStarting', 'isGameRunning', 'isPendingUpdate'];

export function updatePlayButtonState() {
  const on = (flag) => window[flag] === true;
  let view;
  if (on('isUpdatingGame')) view = [playButtonClasses.show, '', 1];
  else if (on('isCheckingUpdate') || on('isGameStarting')) view = ['', playButtonClasses.isAvailable, 1];
  else if (on('isPendingUpdate')) view = ['', playButtonClasses.isAvailable, 2];
  else if (on('isGameRunning')) view = [playButtonClasses.show, '', 0];
  else view = ['', playButtonClasses.isAvailable, 0];
  [window.gameUpdatingAnimation, window.playButtonIsAvailable, window.playButtonState] = view;
  return window.playButtonState;
}

function setter(flag) {
  return async (value) => {
    window[flag] = value;
    await updatePlayButtonState();
    // Dispatched after one turn, so two setters called back to back are both final by the first event.
    document.dispatchEvent(playButtonEvent);
  };
}

export const changeUpdatingGameState = setter('isUpdatingGame');
export const changeIsCheckingUpdateState = setter('isCheckingUpdate');
export const changeIsGameStartingState = setter('isGameStarting');
export const changeIsGameRunningState = setter('isGameRunning');
export const changePendingUpdateState = setter('isPendingUpdate');

/** True while the game files are installed, updated, verified or removed. */
export function isBusy() {
  return window.isUpdatingGame === true;
}

// Globals of the game flow and of the pages' notification and login flows; existing ones are kept.
export function createGlobals() {
  const initial = [
    ...FLAGS.map((flag) => [flag, () => false]),
    ['hasNewNotifications', () => false],
    ['isLoggingIn', () => false],
    ['isNotificationsLoading', () => true],
    ['new_updates', () => []],
    ['recursive_check', () => []],
    ['game_folders', () => []],
    ['notifications', () => []],
  ];
  for (const [name, make] of initial) if (!(name in window)) window[name] = make();
}
