// Loads the game flow as a fresh page over a fake launcher, as the launcher does at each start.
import { vi } from 'vitest';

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
