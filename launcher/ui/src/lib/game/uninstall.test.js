import { describe, expect, it } from 'vitest';
import { GAME } from '$test/native.js';
import { md5 } from '$test/service.js';
import { useGamePage } from '$test/gamePage.js';

let launcher;
let game;
let lines;
useGamePage((page) => ({ launcher, game, lines } = page), { installed: true });

describe('uninstallGame', () => {
  it('removes exactly what the game installed and forgets it', async () => {
    launcher.fs.write(`${GAME}/data/levels/my level.dat`, 'made by the player');
    await game.uninstallGame();
    expect(launcher.gameFiles()).toEqual({ 'data/levels/my level.dat': 'made by the player' });
    expect(Object.keys(launcher.fs.files(GAME))).toEqual(
      expect.arrayContaining(['launcher', 'updater', 'bin/hpatch']),
    );
    // Folders that still hold something stay on disk; the index forgets every folder.
    expect(launcher.fs.folders(GAME)).toEqual(['bin', 'data', 'data/levels']);
    expect(launcher.rows('folders')).toEqual([]);
    expect(launcher.rows()).toEqual([]);
    expect(lines.error).toContain('Folder data/levels is not empty/was not found.');
    expect(localStorage.getItem('update_time')).toBe('0');
    expect(launcher.notifications).toEqual([
      { title: 'Game was deleted', body: 'Game was successfully deleted...' },
    ]);
    // The follow-up check offers the install without asking the service.
    expect(lines.log).toContain('You should install game ;)');
    expect(launcher.service.requests).toEqual([]);
    expect([window.isPendingUpdate, window.isUpdatingGame, window.playButtonState]).toEqual([
      true,
      false,
      2,
    ]);
  });

  it('keeps the row of a file it could not remove', async () => {
    launcher.interceptors.push((name, args) =>
      name === 'plugin:fs|remove' && args.path === `${GAME}/readme.txt`
        ? Promise.reject('failed to remove: Permission denied (os error 13)')
        : undefined,
    );
    launcher.fs.remove(`${GAME}/config/settings.ini`); // already gone: its row goes too
    await game.uninstallGame();
    expect(lines.error).toContain('File readme.txt was not found.');
    expect(lines.error).toContain('File config/settings.ini was not found.');
    expect(launcher.rows()).toEqual([['readme.txt', md5('Quorvane\nVersion 2\n')]]);
  });

  it.each([
    [
      'while the game runs',
      () => {
        launcher.running.add('Quorvane.exe');
      },
    ],
    [
      'while the game files are busy',
      () => {
        window.isUpdatingGame = true;
      },
    ],
  ])('refuses %s', async (_, setUp) => {
    setUp();
    const busy = window.isUpdatingGame;
    const before = launcher.gameFiles();
    await game.uninstallGame();
    expect(launcher.gameFiles()).toEqual(before);
    expect(launcher.notifications).toEqual([]);
    expect(window.isUpdatingGame).toBe(busy);
  });

  it('leaves an index that the next install fills with exactly its own files', async () => {
    await game.uninstallGame();
    await game.installGame();
    expect(launcher.rows().map(([file]) => file)).toEqual(
      Object.keys(launcher.service.filesAt(2)).sort(),
    );
  });
});
