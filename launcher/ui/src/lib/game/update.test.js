import { beforeEach, describe, expect, it, vi } from 'vitest';
import { CACHE, GAME } from '$test/native.js';
import { archiveOf, BASE_TIME, rowsOf } from '$test/service.js';
import { openPage, useGamePage } from '$test/gamePage.js';
import { planEntries } from './update.js';

const [T0, T1, T2] = [BASE_TIME, BASE_TIME + 3600, BASE_TIME + 7200];

let launcher;
let game;
let lines;
useGamePage((page) => ({ launcher, game, lines } = page));

// A game installed at the base version, with both updates published and found by a check.
beforeEach(async () => {
  launcher.service.published = 0;
  await game.installGame();
  launcher.service.published = 2;
  await game.checkUpdates();
  launcher.forgetTraffic();
});

/** The game folder, the index and the stored time all say the game is at `version`. */
function expectGameAt(version) {
  const files = launcher.service.filesAt(version);
  expect(launcher.gameFiles()).toEqual(Object.fromEntries(Object.entries(files).sort()));
  expect(launcher.rows()).toEqual(rowsOf(files));
  expect(localStorage.getItem('update_time')).toBe(String(launcher.service.timeOf(version)));
  expect(window.isUpdatingGame).toBe(false);
  expect(launcher.fs.subtree(CACHE)).toEqual([CACHE]);
}

const updatedNotifications = () =>
  launcher.notifications.filter((n) => n.title === 'Game was updated');

describe('updateGame', () => {
  it('applies the pending updates in order and keeps the index in line with the folder', async () => {
    expect(window.playButtonState).toBe(2);
    await game.updateGame();
    expect(launcher.service.requests).toEqual([
      `GET download/${T1}`,
      'POST files',
      `GET download/${T2}`,
    ]);
    expect(JSON.parse(launcher.callsOf('download_archive')[0].files)).toEqual({
      files: ['data/new/added.bin', 'readme.txt'],
    });
    expectGameAt(2);
    // The emptied folders of the removed file are gone from disk and index; the new one is indexed.
    expect(launcher.fs.isDir(`${GAME}/data/levels/deep`)).toBe(false);
    expect(launcher.rows('folders')).toEqual([
      'config',
      'data',
      'data/empty',
      'data/levels',
      'data/new',
      'data/textures',
    ]);
    expect(updatedNotifications()).toHaveLength(1);
    expect(window.playButtonState).toBe(0);
    expect(await game.checkUpdates()).toBe(true);
  });

  // [case, what goes wrong in the first update, the console line that names it]
  it.each([
    [
      'the patch archive cannot be downloaded',
      (l) => {
        l.service.replies[`download/${T1}`] = { status: 404, body: '' };
      },
      'Failed downloading archive:',
    ],
    [
      'the patch archive is no archive',
      (l) => {
        l.service.replies[`download/${T1}`] = { status: 200, body: 'oops' };
      },
      'Failed extracting archive:',
    ],
    [
      'the patch tool fails',
      (l) => {
        l.patchToolFails = true;
      },
      'Failed patching file:',
    ],
    [
      'the files to fetch cannot be downloaded',
      (l) => {
        l.service.replies.files = { status: 500, body: '' };
      },
      'Failed to download files:',
    ],
    [
      'the files archive lacks a file',
      (l) => {
        l.service.replies.files = { status: 200, body: archiveOf({ 'readme.txt': 'v2' }) };
      },
      'Failed to extract files:',
    ],
  ])('keeps the installed game when %s', async (_, breakIt, failure) => {
    breakIt(launcher);
    await game.updateGame();
    expect(lines.error.some((line) => line.startsWith(failure))).toBe(true);
    expectGameAt(0);
    expect(launcher.fs.subtree(GAME).filter((path) => path.endsWith('_new'))).toEqual([]);
    expect(updatedNotifications()).toEqual([]);
    expect(launcher.service.requests).not.toContain(`GET download/${T2}`);
  });

  it('keeps the first update when the second one fails', async () => {
    launcher.interceptors.push((name, args) => {
      if (name === 'download_file' && args.url.endsWith(`download/${T2}`))
        launcher.patchToolFails = true;
    });
    await game.updateGame();
    expectGameAt(1);
    expect(updatedNotifications()).toEqual([]);
    expect(window.isPendingUpdate).toBe(false);
    expect(await game.checkUpdates()).toBe(false); // the rest is offered again
    expect(window.new_updates).toEqual([String(T2)]);
  });

  it('fetches a file whole when it is not the version its diff was made from', async () => {
    launcher.fs.write(`${GAME}/data/levels/level1.dat`, 'changed by the player');
    await game.updateGame();
    expectGameAt(2);
  });

  it('installs instead when no game is installed, and does nothing while busy', async () => {
    localStorage.setItem('update_time', '0');
    window.isUpdatingGame = true;
    await game.updateGame();
    expect(launcher.service.requests).toEqual([]);
    window.isUpdatingGame = false;
    await game.updateGame();
    expect(launcher.service.requests).toEqual(['GET lastUpdate', 'GET download/0']);
    expect(localStorage.getItem('update_time')).toBe(String(T2));
  });

  it('refuses a list with nothing newer than the installed game', async () => {
    window.new_updates = [String(T0)];
    await game.updateGame();
    expect(launcher.service.requests).toEqual([]);
    expect([window.isPendingUpdate, window.isUpdatingGame]).toEqual([false, false]);
  });
});

describe('a removal entry', () => {
  const LEVEL2 = 'data/levels/deep/nested/level2.dat';
  const rowOf = (file) => launcher.rows().find(([path]) => path === file);

  it('keeps the row of a file it could not remove, and says so', async () => {
    launcher.interceptors.push((name, args) =>
      name === 'plugin:fs|remove' && args.path === `${GAME}/${LEVEL2}`
        ? Promise.reject('failed to remove: Permission denied (os error 13)')
        : undefined,
    );
    await game.updateGame();
    expect(launcher.fs.isFile(`${GAME}/${LEVEL2}`)).toBe(true);
    expect(rowOf(LEVEL2)).toBeDefined();
    expect(lines.error).toContain(`File ${LEVEL2} could not be removed; it stays in the index.`);
    expect(localStorage.getItem('update_time')).toBe(String(T2));
  });

  it('forgets a file that is already gone', async () => {
    launcher.fs.remove(`${GAME}/${LEVEL2}`);
    await game.updateGame();
    expect(rowOf(LEVEL2)).toBeUndefined();
    expectGameAt(2);
  });
});

describe('files the index does not list', () => {
  const SAVE = 'saves/slot1.sav';
  // A player's file, named by every kind of entry of the first update.
  function updateNames(action) {
    launcher.fs.write(`${GAME}/${SAVE}`, "the player's save");
    launcher.service.game.updates[0].changes[SAVE] = {
      remove: { remove: true },
      fetch: { fetch: 'a save from the server' },
      patch: { patch: 'a patched save' },
    }[action];
  }

  it.each(['remove', 'fetch', 'patch'])(
    'stay as they are when an update entry would %s one, and the update completes',
    async (action) => {
      updateNames(action);
      await game.updateGame();
      expect(launcher.fs.read(`${GAME}/${SAVE}`)).toBe("the player's save");
      expect(launcher.rows().map(([file]) => file)).not.toContain(SAVE);
      expect(lines.log).toContain(
        `${action === 'remove' ? 'Not removing' : 'Not replacing'} ${SAVE} (the game does not list it)`,
      );
      expect(localStorage.getItem('update_time')).toBe(String(T2));
      expect(updatedNotifications()).toHaveLength(1);
    },
  );

  it('are created by an entry when they are not there yet', async () => {
    launcher.service.game.updates[0].changes[SAVE] = { fetch: 'a new file of the game' };
    await game.updateGame();
    expect(launcher.fs.read(`${GAME}/${SAVE}`)).toBe('a new file of the game');
    expect(launcher.rows().map(([file]) => file)).toContain(SAVE);
  });
});

describe('an update cut short', () => {
  // Where the launcher is killed during the first run; the next start must finish the update with
  // no diff applied twice, whether or not the web view had written the stored update time back.
  const points = [
    [
      'inside the first patch, one file swapped in',
      (name, args) => name === 'plugin:fs|rename' && args.newPath.includes('textures'),
    ],
    [
      'while files of the first patch are unpacked',
      (name, args) => name === 'unpack_archive' && args.archivePath.endsWith('download.7z'),
    ],
    [
      'before the first patch is recorded',
      (name, args) => name === 'plugin:sql|execute' && args.query === 'COMMIT',
    ],
    [
      'between the patches',
      (name, args) => name === 'download_file' && args.url.endsWith(`download/${T2}`),
    ],
    [
      'inside the second patch tool run',
      (name, args) => name === 'plugin:shell|execute' && args.args[1].includes(`patch_${T2}/data`),
    ],
  ];
  const cases = points.flatMap(([where, test]) => [
    [where, 'kept', test],
    [where, 'lost', test],
  ]);

  it.each(cases)(
    '%s, stored update time %s, completes at the next start',
    async (where, storage, test) => {
      launcher.killAt(test);
      const before = launcher.calls.length;
      game.updateGame();
      await vi.waitFor(() =>
        expect(launcher.calls.slice(before).some(([name, args]) => test(name, args))).toBe(true),
      );
      if (storage === 'lost') localStorage.setItem('update_time', String(T0));

      game = await openPage(launcher);
      await game.checkUpdates();
      await game.updateGame();
      expectGameAt(2);
      expect(launcher.fs.subtree(GAME).filter((path) => path.endsWith('_new'))).toEqual([]);
      if (where === 'between the patches') {
        expect(launcher.service.requests.filter((r) => r === `GET download/${T1}`)).toHaveLength(1);
      }
    },
  );
});

describe('patch entries and the files request', () => {
  it('reads the action from the last two characters and skips the rest', () => {
    const entries = [
      'a.p',
      'dir/b c.m',
      'dir/deep/d.d',
      'notes.md',
      'x.P',
      '.p',
      'dir/.d',
      'launcher.d',
      'bin/hpatch.p',
      'e.p.m',
      'updater.m',
      'bin/tools/helper.m',
      'bin.d',
    ];
    expect(planEntries(entries)).toEqual({
      patch: ['a'],
      fetch: ['dir/b c', 'e.p'],
      remove: ['dir/deep/d'],
    });
  });

  it('sends the paths as one compact JSON object and reports a failed request', async () => {
    expect(await game.downloadSpecificFiles(['data/a b.txt', 'q"uote\\x'])).toBe(false);
    expect(launcher.callsOf('download_archive')[0].files).toBe(
      '{"files":["data/a b.txt","q\\"uote\\\\x"]}',
    );
    expect(lines.error.some((line) => line.startsWith('Failed to download files:'))).toBe(true);
  });
});
