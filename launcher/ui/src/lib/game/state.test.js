import { beforeEach, describe, expect, it } from 'vitest';
import {
  changeIsCheckingUpdateState,
  changeIsGameRunningState,
  changePendingUpdateState,
  changeUpdatingGameState,
  createGlobals,
  exposePlayButtonView,
  gameState,
  playButtonClasses,
  playButtonView,
  updatePlayButtonState,
} from './state.svelte.js';

const FLAGS = [
  'isUpdatingGame',
  'isCheckingUpdate',
  'isGameStarting',
  'isPendingUpdate',
  'isGameRunning',
];
const { show, isAvailable } = playButtonClasses;

describe('play-button state', () => {
  // The first matching row wins: busy, then checking or starting, then pending, then running.
  const expected = (flags) => {
    if (flags.isUpdatingGame) return [1, '', show];
    if (flags.isCheckingUpdate || flags.isGameStarting) return [1, isAvailable, ''];
    if (flags.isPendingUpdate) return [2, isAvailable, ''];
    if (flags.isGameRunning) return [0, '', show];
    return [0, isAvailable, ''];
  };
  const combinations = Array.from({ length: 32 }, (_, bits) =>
    Object.fromEntries(FLAGS.map((flag, i) => [flag, Boolean(bits & (1 << i))])),
  );

  it.each(combinations)('follows the flags %o', (flags) => {
    Object.assign(gameState, flags);
    expect(updatePlayButtonState()).toBe(expected(flags)[0]);
    const view = playButtonView();
    expect([view.state, view.isAvailable, view.animation]).toEqual(expected(flags));
  });

  it('counts a flag only when it is exactly true', () => {
    const view = playButtonView({
      isUpdatingGame: 'true',
      isPendingUpdate: 1,
      isGameRunning: true,
    });
    expect([view.state, view.animation]).toEqual([0, show]);
  });
});

describe('setters', () => {
  beforeEach(() => {
    for (const flag of FLAGS) gameState[flag] = false;
  });

  it('announce each change once, after both of two back-to-back changes are in place', async () => {
    const seen = [];
    const listener = () =>
      seen.push([gameState.isCheckingUpdate, gameState.isPendingUpdate, updatePlayButtonState()]);
    document.addEventListener('playButtonStateChange', listener);
    const done = Promise.all([changeIsCheckingUpdateState(true), changePendingUpdateState(true)]);
    expect(updatePlayButtonState()).toBe(1); // the view follows during the call
    await done;
    document.removeEventListener('playButtonStateChange', listener);
    expect(seen).toEqual([
      [true, true, 1],
      [true, true, 1],
    ]);
  });

  it('send one shared, bubbling event even when nothing changed', async () => {
    const events = [];
    const listener = (event) => events.push(event);
    document.addEventListener('playButtonStateChange', listener);
    await changeIsGameRunningState(false);
    await changeUpdatingGameState(false);
    document.removeEventListener('playButtonStateChange', listener);
    expect(events).toHaveLength(2);
    expect(events[0]).toBe(events[1]);
    expect(events[0].bubbles).toBe(true);
  });
});

describe('globals', () => {
  beforeEach(() => {
    for (const name of [...FLAGS, 'new_updates', 'notifications', 'isNotificationsLoading'])
      delete window[name];
    for (const flag of FLAGS) gameState[flag] = false;
  });

  it('are created once; existing values and lists are kept', () => {
    createGlobals();
    expect(window.isNotificationsLoading).toBe(true);
    window.isGameRunning = true;
    const updates = window.new_updates;
    createGlobals();
    expect(window.isGameRunning).toBe(true);
    expect(window.new_updates).toBe(updates);
  });

  it('show the one game state, the view globals derived from its flags', async () => {
    window.isPendingUpdate = true; // a value the page had before the game flow started is taken over
    createGlobals();
    exposePlayButtonView();
    expect(gameState.isPendingUpdate).toBe(true);
    expect([
      window.playButtonState,
      window.playButtonIsAvailable,
      window.gameUpdatingAnimation,
    ]).toEqual([2, isAvailable, '']);
    await changeUpdatingGameState(true);
    expect(window.isUpdatingGame).toBe(true);
    expect([
      window.playButtonState,
      window.playButtonIsAvailable,
      window.gameUpdatingAnimation,
    ]).toEqual([1, '', show]);
    expect(window.updatePlayButtonState()).toBe(1);
  });
});
