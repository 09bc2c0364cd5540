// Loads the game flow as a fresh page over a fake launcher, as the launcher does at each start.
import { afterEach, beforeEach, vi } from 'vitest';
import { FakeLauncher } from './fakeLauncher.js';

const PAGE_GLOBALS = [
  'isCheckingUpdate', 'isUpdatingGame', 'isGameStarting', 'isGameRunning', 'isPendingUpdate',
  'new_updates', 'recursive_check', 'game_folders', 'db', 'hasNewNotifications', 'isLoggingIn',
  'isNotificationsLoading', 'notifications',
];

export async function openPage(launcher) {
  for (const name of PAGE_GLOBALS) delete window[name];
  launcher.reload();
  launcher.install();
  vi.resetModules();
  const game = await import('../index.js');
  game.updatePlayButtonState(); // the view state the library starts the page with
  await game.initializeEvents();
  return game;
}

/** Console lines written while a test runs, each as its arguments joined by spaces. */
export function captureConsole() {
  const lines = { log: [], error: [] };
  for (const channel of ['log', 'error']) {
    vi.spyOn(console, channel).mockImplementation((...args) => lines[channel].push(args.map(String).join(' ')));
  }
  return lines;
}

/**
 * Gives each test of the file a fresh fake launcher and page, the game installed when asked;
 * `use` receives {launcher, game, lines}.
 */
export function useGamePage(use, { installed = false } = {}) {
  let game;
  beforeEach(async () => {
    localStorage.clear();
    const launcher = await FakeLauncher.create();
    const lines = captureConsole();
    game = await openPage(launcher);
    if (installed) {
      await game.installGame();
      launcher.forgetTraffic();
    }
    use({ launcher, game, lines });
  });
  afterEach(() => {
    game?.stopProcessPoll();
    vi.useRealTimers();
    vi.restoreAllMocks();
    delete window.__QUORVANE__;
  });
}
