import { describe, expect, it } from 'vitest';
import { GAME } from '$test/native.js';
import { md5, rowsOf } from '$test/service.js';
import { useGamePage } from '$test/gamePage.js';

let launcher;
let game;
let lines;
useGamePage((page) => ({ launcher, game, lines } = page), { installed: true });

const titles = () => launcher.notifications.map((n) => n.title);
const expectIntact = () => {
  const files = launcher.service.filesAt(2);
  expect(launcher.gameFiles()).toEqual(expect.objectContaining(files));
  expect(launcher.rows()).toEqual(rowsOf(files));
};

describe('verifyGameFilesIntegrity', () => {
  it('fetches deleted and changed files, records them again and says so', async () => {
    launcher.fs.remove(`${GAME}/readme.txt`);
    launcher.fs.write(`${GAME}/data/levels/level1.dat`, 'changed');
    launcher.fs.write(`${GAME}/saves/own.sav`, "not the game's"); // not indexed: not looked at
    await game.verifyGameFilesIntegrity();
    const digested = launcher.callsOf('get_files_md5').flatMap((args) => args.filePaths);
    expect(digested).toContain(`${GAME}/data/levels/level1.dat`);
    expect(digested.filter((path) => path.includes('saves'))).toEqual([]);
    expect(lines.log).toContain('File readme.txt was not found');
    expect(lines.log).toContain('Found damaged files!');
    expect(JSON.parse(launcher.callsOf('download_archive')[0].files).files.sort()).toEqual([
      'data/levels/level1.dat',
      'readme.txt',
    ]);
    expectIntact();
    expect(titles()).toEqual(['Game files repaired']);
    expect(window.isUpdatingGame).toBe(false);
  });

  it('asks the service for nothing when every file matches', async () => {
    await game.verifyGameFilesIntegrity();
    expect(launcher.service.requests).toEqual([]);
    expect(lines.log).toContain('All files are fine!');
    expect(titles()).toEqual(['Game files checked']);
  });

  it('counts a row without a digest as damaged', async () => {
    launcher.database.run("UPDATE files SET md5 = 'MD5 failed' WHERE file = 'readme.txt'");
    await game.verifyGameFilesIntegrity();
    expect(JSON.parse(launcher.callsOf('download_archive')[0].files)).toEqual({
      files: ['readme.txt'],
    });
    expectIntact();
  });

  it.each([
    [
      'the files request fails',
      () => {
        launcher.service.replies.files = { status: 503, body: '' };
      },
    ],
    [
      'the service leaves a file out',
      () => {
        launcher.service.replies.files = { status: 200, body: '7z:{"files":{},"folders":[]}' };
      },
    ],
    [
      'the index cannot be read',
      () => {
        window.db = undefined;
      },
    ],
  ])('tells the player and frees the game files when %s', async (_, breakIt) => {
    launcher.fs.write(`${GAME}/readme.txt`, 'changed');
    breakIt();
    await game.verifyGameFilesIntegrity();
    expect(titles()).toEqual(['Game files not repaired']);
    expect(window.isUpdatingGame).toBe(false);
    expect(launcher.rows().find(([file]) => file === 'readme.txt')[1]).toBe(
      md5('Quorvane\nVersion 2\n'),
    );
  });

  it('does nothing while the game files are busy', async () => {
    window.isUpdatingGame = true;
    const before = launcher.calls.length;
    await game.verifyGameFilesIntegrity();
    expect(launcher.calls.slice(before)).toEqual([]);
  });
});
