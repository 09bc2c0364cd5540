// Loads the game flow as a fresh page over a fake launcher, as the launcher does at each start.
import { afterEach, beforeEach, vi } from 'vitest';
import { FakeLauncher } from './native.js';

const PAGE_GLOBALS = [
  'isCheckingUpdate',
  'isUpdatingGame',
  'isGameStarting',
  'isGameRunning',
  'isPendingUpdate',
  'new_updates',
  'db',
  'hasNewNotifications',
  'isLoggingIn',
  'isNotificationsLoading',
  'notifications',
];

let pages = []; // every page loaded since the last close, each with its own module copies

/** Stops the timers of every page loaded so far, as closing the window does. */
export function closePages() {
  for (const page of pages) page.stopProcessPoll();
  pages = [];
}

export async function openPage(launcher) {
  closePages(); // a new page load ends the old page's timers
  for (const name of PAGE_GLOBALS) delete window[name];
  launcher.reload();
  launcher.install();
  vi.resetModules();
  const game = await import('$lib/game/index.js');
  pages.push(game);
  game.exposePlayButtonView(); // as the library does at the start of the page
  await game.initializeEvents();
  return game;
}

/** Console lines written while a test runs, each as its arguments joined by spaces. */
export function captureConsole() {
  const lines = { log: [], error: [] };
  for (const channel of ['log', 'error']) {
    vi.spyOn(console, channel).mockImplementation((...args) =>
      lines[channel].push(args.map(String).join(' ')),
    );
  }
  return lines;
}

/**
 * Testing Library, Svelte's `tick` and the component that `load` imports, all loaded over the page
 * that `openPage` loaded last: a component shares its copy of Svelte and of the game flow's state
 * with that page. What it renders is left for its `cleanup` to unmount.
 */
export async function loadComponent(load) {
  const [testing, svelte, component] = await Promise.all([
    import('@testing-library/svelte'),
    import('svelte'),
    load(),
  ]);
  return { ...testing, tick: svelte.tick, Component: component.default };
}

/**
 * Gives each test of the file a fresh fake launcher and page, the game installed when asked;
 * `use` receives {launcher, game, lines}.
 */
export function useGamePage(use, { installed = false } = {}) {
  beforeEach(async () => {
    localStorage.clear();
    const launcher = await FakeLauncher.create();
    const lines = captureConsole();
    const game = await openPage(launcher);
    if (installed) {
      await game.installGame();
      launcher.forgetTraffic();
    }
    use({ launcher, game, lines });
  });
  afterEach(() => {
    closePages();
    vi.useRealTimers();
    vi.restoreAllMocks();
    delete window.__QUORVANE__;
  });
}
