import { beforeEach, describe, expect, it } from 'vitest';
import {
  changeIsCheckingUpdateState,
  changeIsGameRunningState,
  changePendingUpdateState,
  changeUpdatingGameState,
  createGlobals,
  playButtonClasses,
  updatePlayButtonState,
} from './state.js';

const FLAGS = ['isUpdatingGame', 'isCheckingUpdate', 'isGameStarting', 'isPendingUpdate', 'isGameRunning'];
const { show, isAvailable } = playButtonClasses;

describe('play-button state', () => {
  beforeEach(() => {
    for (const flag of FLAGS) delete window[flag];
  });

  // The first matching row wins: busy, then checking or starting, then pending, then running.
  const expected = (flags) => {
    if (flags.isUpdatingGame) return [1, '', show];
    if (flags.isCheckingUpdate || flags.isGameStarting) return [1, isAvailable, ''];
    if (flags.isPendingUpdate) return [2, isAvailable, ''];
    if (flags.isGameRunning) return [0, '', show];
    return [0, isAvailable, ''];
  };
  const combinations = Array.from({ length: 32 }, (_, bits) =>
    Object.fromEntries(FLAGS.map((flag, i) => [flag, Boolean(bits & (1 << i))])));

  it.each(combinations)('follows the flags %o', (flags) => {
    Object.assign(window, flags);
    expect(updatePlayButtonState()).toBe(expected(flags)[0]);
    expect([window.playButtonState, window.playButtonIsAvailable, window.gameUpdatingAnimation]).toEqual(expected(flags));
  });

  it('counts a flag only when it is exactly true', () => {
    Object.assign(window, { isUpdatingGame: 'true', isPendingUpdate: 1, isGameRunning: true });
    expect(updatePlayButtonState()).toBe(0);
    expect(window.gameUpdatingAnimation).toBe(show);
  });
});

describe('setters', () => {
  beforeEach(() => {
    for (const flag of FLAGS) window[flag] = false;
  });

  it('announce each change once, after both of two back-to-back changes are in place', async () => {
    const seen = [];
    const listener = () => seen.push([window.isCheckingUpdate, window.isPendingUpdate, window.playButtonState]);
    document.addEventListener('playButtonStateChange', listener);
    const done = Promise.all([changeIsCheckingUpdateState(true), changePendingUpdateState(true)]);
    expect(window.playButtonState).toBe(1); // the view follows during the call
    await done;
    document.removeEventListener('playButtonStateChange', listener);
    expect(seen).toEqual([[true, true, 1], [true, true, 1]]);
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
  it('are created once; existing values and lists are kept', () => {
    for (const name of [...FLAGS, 'new_updates', 'game_folders', 'recursive_check', 'notifications', 'isNotificationsLoading']) delete window[name];
    createGlobals();
    expect(window.isNotificationsLoading).toBe(true);
    expect(window.game_folders).not.toBe(window.recursive_check);
    window.isGameRunning = true;
    const updates = window.new_updates;
    createGlobals();
    expect(window.isGameRunning).toBe(true);
    expect(window.new_updates).toBe(updates);
  });
});
