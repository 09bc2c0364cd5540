import { beforeEach, describe, expect, it, vi } from 'vitest';
import { GAME } from '$test/native.js';
import { useGamePage } from '$test/gamePage.js';

let launcher;
let game;
let lines;
useGamePage((page) => ({ launcher, game, lines } = page));

const FAKE_TIMERS = { toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] };
beforeEach(() => vi.useFakeTimers(FAKE_TIMERS));

const checks = () => launcher.callsOf('check_processes').length;
const exe = `${GAME}/Quorvane.exe`;

async function installed() {
  vi.useRealTimers();
  await game.installGame();
  vi.useFakeTimers(FAKE_TIMERS);
}

describe('process poll', () => {
  it('records at every tick whether the game runs', async () => {
    const settingsReads = () => launcher.callsOf('plugin:path|resolve_directory').length;
    const before = settingsReads();
    game.startProcessPoll();
    await vi.advanceTimersByTimeAsync(500);
    expect([checks(), window.isGameRunning]).toEqual([1, false]);
    launcher.running.add('Quorvane.exe');
    await vi.advanceTimersByTimeAsync(500);
    expect([checks(), window.isGameRunning, window.playButtonIsAvailable]).toEqual([2, true, '']);
    expect(launcher.callsOf('check_processes')[1]).toEqual({ process: 'Quorvane.exe' });
    expect(lines.log.filter((line) => line === 'Game checked...')).toHaveLength(2);
    expect(settingsReads() - before).toBe(1); // the name is read once, not at every tick
  });

  it('is one poll after two starts, and notices the game has ended', async () => {
    await installed();
    game.startProcessPoll();
    for (let start = 0; start < 2; start++) {
      await game.openOrInstallGame();
      expect(window.isGameRunning).toBe(true); // at once, before the process is seen
      launcher.running.delete('Quorvane.exe');
      await vi.advanceTimersByTimeAsync(1249);
      const before = checks();
      await vi.advanceTimersByTimeAsync(501);
      expect(checks()).toBe(before + 1);
      expect(window.isGameRunning).toBe(false);
    }
    const before = checks();
    await vi.advanceTimersByTimeAsync(5000);
    expect(checks()).toBe(before + 10);
    expect(launcher.opened).toEqual([exe, exe]);
  });
});

describe('openOrInstallGame', () => {
  it('installs the game when its executable is missing, and polls again', async () => {
    game.startProcessPoll();
    await game.openOrInstallGame();
    expect(lines.log.some((line) => line.startsWith('Failed to run game:'))).toBe(true);
    expect(launcher.service.requests).toContain('GET download/0');
    expect(launcher.fs.isFile(exe)).toBe(true);
    expect([window.isGameStarting, window.isGameRunning, window.isUpdatingGame]).toEqual([
      false,
      false,
      false,
    ]);
    const before = checks();
    await vi.advanceTimersByTimeAsync(1000);
    expect(checks()).toBe(before + 2);
  });

  it('reports a failed start of an existing executable instead of reinstalling it', async () => {
    await installed();
    launcher.openFails = 'failed to open: Permission denied (os error 13)';
    launcher.service.requests.length = 0;
    launcher.notifications.length = 0;
    await game.openOrInstallGame();
    expect(launcher.service.requests).toEqual([]);
    expect(launcher.notifications.map((n) => n.title)).toEqual(['Game did not start']);
    expect(window.playButtonState).toBe(0);
    await vi.advanceTimersByTimeAsync(500);
    expect(checks()).toBe(1);
  });

  it('does nothing on a second press while the game starts or while it runs', async () => {
    await installed();
    const first = game.openOrInstallGame();
    await game.openOrInstallGame();
    await first;
    await game.openOrInstallGame();
    expect(launcher.opened).toEqual([exe]);
  });

  it('applies a pending update instead, and leaves the poll running', async () => {
    await installed();
    game.startProcessPoll();
    window.new_updates = [];
    await game.changePendingUpdateState(true);
    await game.openOrInstallGame();
    expect(launcher.opened).toEqual([]);
    expect(window.isPendingUpdate).toBe(false); // nothing newer than the installed game: refused
    await vi.advanceTimersByTimeAsync(500);
    expect(checks()).toBe(1);
  });
});

it('opens the game folder', async () => {
  await game.openGameFolder();
  await vi.waitFor(() => expect(launcher.opened).toEqual([GAME]));
});
