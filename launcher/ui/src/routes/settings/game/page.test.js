import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { GAME } from '$test/native.js';
import { BASE_TIME } from '$test/service.js';
import { loadComponent, useGamePage } from '$test/gamePage.js';
import styles from '$lib/styles/settings.module.css';

// The select's list scrolls its highlighted entry into view; the test document has no layout.
Element.prototype.scrollIntoView ??= () => {};

let launcher;
let game;
let Page, render, fireEvent, screen, tick, cleanup;
useGamePage((page) => ({ launcher, game } = page));
afterEach(() => cleanup());

beforeEach(async () => {
  ({
    Component: Page,
    render,
    fireEvent,
    screen,
    tick,
    cleanup,
  } = await loadComponent(() => import('./+page.svelte')));
  localStorage.setItem('update_time', String(BASE_TIME));
  localStorage.setItem('updates_interval', '1800000');
});

const buttons = (container) => [...container.querySelectorAll(`button.${styles.settingsButton}`)];
const shownInterval = (container) =>
  container.querySelector('.selected-item')?.textContent.trim() ?? null;
const disabled = (container) => buttons(container).map((button) => button.disabled);

describe('game settings page', () => {
  // [flags, stored update time, are the integrity, delete and refresh buttons locked]
  it.each([
    [{}, String(BASE_TIME), false],
    [{ isCheckingUpdate: true }, String(BASE_TIME), false],
    [{ isUpdatingGame: true }, String(BASE_TIME), true],
    [{ isGameStarting: true }, String(BASE_TIME), true],
    [{ isGameRunning: true }, String(BASE_TIME), true],
    [{}, '0', true],
  ])('locks its game buttons for %o with update time %s: %s', async (flags, time, locked) => {
    localStorage.setItem('update_time', time);
    const { container } = render(Page);
    Object.assign(window, flags);
    await game.changeIsCheckingUpdateState(window.isCheckingUpdate); // any flag change re-runs the rule
    await tick();
    expect(disabled(container)).toEqual([false, locked, locked, locked]);
  });

  it('unlocks once the game files are free again', async () => {
    window.isUpdatingGame = true;
    const { container } = render(Page);
    expect(disabled(container)).toEqual([false, true, true, true]);
    await game.changeUpdatingGameState(false);
    await tick();
    expect(disabled(container)).toEqual([false, false, false, false]);
  });

  it('lists the five intervals, preselects the stored one and stores a choice', async () => {
    const { container } = render(Page);
    expect(shownInterval(container)).toBe('Every 30 minutes');
    await fireEvent.focus(container.querySelector('.svelte-select input:not([type=hidden])'));
    await fireEvent.pointerUp(container.querySelector('.svelte-select'));
    const items = [...container.querySelectorAll('.svelte-select-list .item')];
    expect(items.map((item) => item.textContent.trim())).toEqual([
      'Every 10 minutes',
      'Every 30 minutes',
      'Every hour',
      'Every 6 hours',
      'Only at startup',
    ]);
    await fireEvent.click(items[4]);
    await vi.waitFor(() => expect(localStorage.getItem('updates_interval')).toBe('0'));
  });

  it('selects nothing for an interval it does not list', () => {
    localStorage.setItem('updates_interval', '1234');
    const { container } = render(Page);
    expect(shownInterval(container)).toBe(null);
  });

  it('shows the product and the installed version', async () => {
    render(Page);
    const date = new Date(BASE_TIME * 1000);
    const month = date.toLocaleString('en', { month: 'long' }).toLowerCase();
    expect(screen.getByText(`${date.getDate()} ${month} ${date.getFullYear()}`)).toBeTruthy();
    expect(await screen.findByText('Quorvane')).toBeTruthy();
    expect(document.title).toBe('Settings');
  });

  it('says "Not installed" without a game', () => {
    localStorage.setItem('update_time', '0');
    render(Page);
    expect(screen.getByText('Not installed')).toBeTruthy();
  });

  it('spins the refresh icon until its check answers, and opens the game folder', async () => {
    const { container } = render(Page);
    const refresh = screen.getByTitle('Check updates');
    const realFetch = globalThis.fetch;
    let release;
    globalThis.fetch = (url) => new Promise((resolve) => (release = () => resolve(realFetch(url))));
    await fireEvent.click(refresh);
    await vi.waitFor(() => expect(release).toBeDefined());
    expect(refresh.querySelector('span').className).toContain('spin');
    release();
    await vi.waitFor(() =>
      expect(refresh.querySelector('span').className).toContain('notSpinning'),
    );
    await fireEvent.click(buttons(container)[0]);
    await vi.waitFor(() => expect(launcher.opened).toEqual([GAME]));
  });
});
