import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { playButtonClasses } from '$lib/game/index.js';
import styles from '$lib/styles/global.module.css';
import { GAME } from '$test/native.js';
import { loadComponent, useGamePage } from '$test/gamePage.js';

let launcher;
let game;
let LaunchBlock, render, fireEvent, tick, cleanup;
useGamePage((page) => ({ launcher, game } = page));
beforeEach(async () => {
  ({
    Component: LaunchBlock,
    render,
    fireEvent,
    tick,
    cleanup,
  } = await loadComponent(() => import('./LaunchBlock.svelte')));
});
afterEach(() => cleanup());

function look(container) {
  const overlay = container.querySelector('#play-button-animation');
  const button = overlay.parentElement;
  const icon = button.querySelector('svg');
  return {
    icon: icon.classList.contains('lucide-play')
      ? 'play'
      : icon.classList.contains('lucide-loader-circle')
        ? 'spinner'
        : icon.classList.contains('lucide-arrow-down-to-line')
          ? 'arrow'
          : '?',
    spinning: Boolean(button.querySelector('.spin')),
    pressable: button.classList.contains(playButtonClasses.isAvailable),
    overlay: overlay.classList.contains(playButtonClasses.show),
  };
}

describe('launch block', () => {
  // [flags, what the play button shows]
  it.each([
    [{}, { icon: 'play', spinning: false, pressable: true, overlay: false }],
    [
      { isUpdatingGame: true },
      { icon: 'spinner', spinning: true, pressable: false, overlay: true },
    ],
    [
      { isCheckingUpdate: true },
      { icon: 'spinner', spinning: true, pressable: true, overlay: false },
    ],
    [
      { isPendingUpdate: true },
      { icon: 'arrow', spinning: false, pressable: true, overlay: false },
    ],
    [{ isGameRunning: true }, { icon: 'play', spinning: false, pressable: false, overlay: true }],
  ])('shows %o as %o and follows every change', async (flags, shown) => {
    const { container } = render(LaunchBlock);
    expect(look(container)).toEqual({
      icon: 'play',
      spinning: false,
      pressable: true,
      overlay: false,
    });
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

  it('moves the stripes only while the overlay shows or fades out', async () => {
    const { container } = render(LaunchBlock);
    const overlay = container.querySelector('#play-button-animation');
    const moving = () => overlay.classList.contains(styles.stripesMoving);
    const fadeEnds = (propertyName) => Object.assign(new Event('transitionend'), { propertyName });
    expect(moving()).toBe(false);
    await game.changeUpdatingGameState(true);
    await tick();
    expect(moving()).toBe(true);
    await game.changeUpdatingGameState(false);
    await tick();
    expect(moving()).toBe(true); // fading out
    overlay.dispatchEvent(fadeEnds('transform'));
    expect(moving()).toBe(true);
    overlay.dispatchEvent(fadeEnds('opacity'));
    await tick();
    expect(moving()).toBe(false);
    // Taken away before it was ever drawn, the overlay has no fade-out to wait for.
    await game.changeUpdatingGameState(true);
    await tick();
    overlay.style.opacity = '0';
    await game.changeUpdatingGameState(false);
    await tick();
    expect(moving()).toBe(false);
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

describe('play-button icon', () => {
  const drawing = (svg) => ({
    icon: [...svg.classList].find((name) => name.startsWith('lucide-') && name !== 'lucide-icon'),
    size: svg.getAttribute('width'),
    stroke: [
      svg.getAttribute('stroke'),
      svg.getAttribute('stroke-width'),
      svg.getAttribute('fill'),
    ],
  });

  // [state, the icon drawn (size, stroke colour, width, fill), or nothing]
  it.each([
    [0, { icon: 'lucide-play', size: '35', stroke: ['#000000', '2.5', 'none'] }],
    [1, { icon: 'lucide-loader-circle', size: '35', stroke: ['#000000', '3', 'none'] }],
    [2, { icon: 'lucide-arrow-down-to-line', size: '35', stroke: ['#000000', '3', 'none'] }],
    [3, null],
  ])('draws state %s as %o', async (state, expected) => {
    const Icon = (await import('./PlayButtonIcon.svelte')).default;
    const { container } = render(Icon, { state });
    const svg = container.querySelector('svg');
    expect(svg && drawing(svg)).toEqual(expected);
    expect(Boolean(container.querySelector('.spin svg'))).toBe(state === 1);
  });

  it('draws play as the sharp outline triangle 6,3 20,12 6,21', async () => {
    const Icon = (await import('./PlayButtonIcon.svelte')).default;
    const { container } = render(Icon, { state: 0 });
    const shapes = [...container.querySelector('svg').children];
    expect(shapes.map((shape) => [shape.tagName, shape.getAttribute('points')])).toEqual([
      ['polygon', '6 3 20 12 6 21 6 3'],
    ]);
  });
});
