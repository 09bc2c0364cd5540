import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { playButtonClasses } from '$lib/game/index.js';
import { GAME } from '$lib/game/testing/fakeLauncher.js';
import { loadComponent, useGamePage } from '$lib/game/testing/page.js';

let launcher;
let game;
let LaunchBlock, render, fireEvent, tick, cleanup;
useGamePage((page) => ({ launcher, game } = page));
beforeEach(async () => {
  ({ Component: LaunchBlock, render, fireEvent, tick, cleanup } = await loadComponent(() => import('./LaunchBlock.svelte')));
});
afterEach(() => cleanup());

function look(container) {
  const overlay = container.querySelector('#play-button-animation');
  const button = overlay.parentElement;
  const icon = button.querySelector('svg');
  return {
    icon: icon.classList.contains('lucide-play') ? 'play'
      : icon.classList.contains('lucide-loader-circle') ? 'spinner'
        : icon.classList.contains('lucide-arrow-down-to-line') ? 'arrow' : '?',
    spinning: Boolean(button.querySelector('.spin')),
    pressable: button.classList.contains(playButtonClasses.isAvailable),
    overlay: overlay.classList.contains(playButtonClasses.show),
  };
}

describe('launch block', () => {
  // [flags, what the play button shows]
  it.each([
    [{}, { icon: 'play', spinning: false, pressable: true, overlay: false }],
    [{ isUpdatingGame: true }, { icon: 'spinner', spinning: true, pressable: false, overlay: true }],
    [{ isCheckingUpdate: true }, { icon: 'spinner', spinning: true, pressable: true, overlay: false }],
    [{ isPendingUpdate: true }, { icon: 'arrow', spinning: false, pressable: true, overlay: false }],
    [{ isGameRunning: true }, { icon: 'play', spinning: false, pressable: false, overlay: true }],
  ])('shows %o as %o and follows every change', async (flags, shown) => {
    const { container } = render(LaunchBlock);
    expect(look(container)).toEqual({ icon: 'play', spinning: false, pressable: true, overlay: false });
    const setters = {
      isUpdatingGame: game.changeUpdatingGameState,
      isCheckingUpdate: game.changeIsCheckingUpdateState,
      isPendingUpdate: game.changePendingUpdateState,
      isGameRunning: game.changeIsGameRunningState,
    };
    for (const flag of Object.keys(flags)) await setters[flag](true);
    await tick();
    expect(look(container)).toEqual(shown);
  });

  it('starts the game on a press and links to the settings', async () => {
    launcher.fs.write(`${GAME}/Quorvane.exe`, 'game');
    const { container } = render(LaunchBlock);
    expect(container.querySelector('a').getAttribute('href')).toBe('/settings');
    await fireEvent.click(container.querySelector('#play-button-animation').parentElement);
    await vi.waitFor(() => expect(launcher.opened).toEqual([`${GAME}/Quorvane.exe`]));
    await tick();
    expect(look(container).overlay).toBe(true);
  });
});
