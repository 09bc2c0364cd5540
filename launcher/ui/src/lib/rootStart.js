// The root layout's start, in the order the window depends on: the window is shown only once the
// launcher's own version check has let this launcher carry on.
import library from './library.js';
import { changeAccentColorSetting, changeLauncherTheme } from './theme.js';
import { invoke } from './bridge.js';
import { currentWindow } from './window.js';

const SWALLOWED_KEYS = new Set(['F5', 'Tab']);

function swallowKeys(event) {
  if (SWALLOWED_KEYS.has(event.key)) event.preventDefault();
}

function swallowContextMenu(event) {
  event.preventDefault();
}

/** The period of the repeated game-update check, or null when there is none. */
export function updateCheckPeriod(stored) {
  if (stored === null || !/^\s*\d+\s*$/.test(stored)) return null;
  const period = Number(stored);
  return period > 0 ? period : null;
}

/**
 * Runs the start steps; `registerViewTransitions` is called in its place among them. Returns the
 * function that takes back what the start left running.
 */
export function startRootLayout(registerViewTransitions = () => {}) {
  let repeat = null;
  let stopped = false;
  const scheduleRepeat = () => {
    // Read once: a period changed later applies from the next start of the launcher.
    const period = updateCheckPeriod(localStorage.getItem('updates_interval'));
    if (period !== null && !stopped) repeat = setInterval(() => library.checkUpdates(), period);
  };
  Promise.resolve(library.checkUpdates()).then(scheduleRepeat, scheduleRepeat);

  currentWindow.setMaximizable(false);
  currentWindow.setResizable(false);

  registerViewTransitions();

  document.addEventListener('keydown', swallowKeys, true);
  document.addEventListener('contextmenu', swallowContextMenu, true);

  changeLauncherTheme(localStorage.getItem('theme'));
  changeAccentColorSetting(localStorage.getItem('use_accent_color'));

  // Answers only when the watch ends; nobody waits for it.
  invoke('track_accent_color').catch(() => {});

  library.checkIfPlayerIsLoggedIn();

  library.checkLauncherUpdates().then(() => currentWindow.show());

  return () => {
    stopped = true;
    clearInterval(repeat);
    document.removeEventListener('keydown', swallowKeys, true);
    document.removeEventListener('contextmenu', swallowContextMenu, true);
  };
}

/** Cross-fades the view at a navigation where the web view offers view transitions. */
export function viewTransition(navigation) {
  if (!document.startViewTransition) return undefined;
  return new Promise((resolve) => {
    document.startViewTransition(async () => {
      resolve();
      await navigation.complete;
    });
  });
}
