import { describe, expect, it, vi } from 'vitest';
import { CACHE, DATA, GAME } from '$test/native.js';
import { BASE_TIME, rowsOf } from '$test/service.js';
import { useGamePage } from '$test/gamePage.js';

let launcher;
let game;
let lines;
useGamePage((page) => ({ launcher, game, lines } = page));

const flags = () => ({
  checking: window.isCheckingUpdate,
  pending: window.isPendingUpdate,
  busy: window.isUpdatingGame,
});
const installed = () => localStorage.setItem('update_time', String(BASE_TIME));

describe('checkUpdates', () => {
  const ID = BASE_TIME + 3600;
  // [what the service answers to "updates/<time>", answer of the check, pending, stored ids]
  it.each([
    [
      'a list of numbers',
      { status: 200, body: `[${ID}, ${ID + 1}]` },
      false,
      true,
      [`${ID}`, `${ID + 1}`],
    ],
    ['a list of digit texts', { status: 200, body: `["${ID}"]` }, false, true, [`${ID}`]],
    ['an empty list', { status: 200, body: '[]' }, true, false, null],
    [
      'only ids not newer than the installed game',
      { status: 200, body: `[${BASE_TIME}]` },
      true,
      false,
      null,
    ],
    ['an object', { status: 200, body: `{"updates": [${ID}]}` }, false, false, null],
    ['a text', { status: 200, body: `"${ID}"` }, false, false, null],
    ['ids with letters', { status: 200, body: `["${ID}a"]` }, false, false, null],
    ['an id with a path in it', { status: 200, body: `["../0"]` }, false, false, null],
    ['a negative id', { status: 200, body: `[-${ID}]` }, false, false, null],
    ['a zero id', { status: 200, body: '[0]' }, false, false, null],
    ['a fractional id', { status: 200, body: `[${ID}.5]` }, false, false, null],
    ['no JSON', { status: 200, body: '<html>' }, false, false, null],
    ['an error status', { status: 500, body: '[]' }, false, false, null],
    ['nothing (unreachable)', { status: 0, body: '' }, false, false, null],
  ])('reads %s', async (_, reply, answer, pending, ids) => {
    installed();
    window.new_updates = ['earlier'];
    launcher.service.replies[`updates/${BASE_TIME}`] = reply;
    expect(await game.checkUpdates()).toBe(answer);
    expect(flags()).toEqual({ checking: false, pending, busy: false });
    expect(window.new_updates).toEqual(ids ?? ['earlier']);
    expect(launcher.notifications.length).toBe(ids ? 1 : 0);
    if (!answer && !ids)
      expect(lines.error.some((line) => line.startsWith('Failed checking updates:'))).toBe(true);
  });

  it('gives up on a service that never answers after 15 s: no update, the button free', async () => {
    installed();
    launcher.service.replies[`updates/${BASE_TIME}`] = { hang: true };
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const check = game.checkUpdates();
    await vi.advanceTimersByTimeAsync(14999);
    expect(window.isCheckingUpdate).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(await check).toBe(false);
    expect(flags()).toEqual({ checking: false, pending: false, busy: false });
    expect(
      lines.error.some((line) => line.startsWith('Failed checking updates: TimeoutError')),
    ).toBe(true);
  });

  it('asks nothing while no game is installed and offers the install', async () => {
    expect(await game.checkUpdates()).toBe(false);
    expect(launcher.service.requests).toEqual([]);
    expect(lines.log).toContain('You should install game ;)');
    expect(flags()).toEqual({ checking: false, pending: true, busy: false });
    expect(window.playButtonState).toBe(2);
  });

  it('answers false at once while a check runs; the first one alone decides', async () => {
    installed();
    const first = game.checkUpdates();
    expect(await game.checkUpdates()).toBe(false);
    expect(await first).toBe(false);
    expect(launcher.service.requests).toEqual([`GET updates/${BASE_TIME}`]);
    expect(window.isPendingUpdate).toBe(true);
  });
});

// Checks while the game files are busy: what they find may be the updates being applied, so it is
// offered only by a check made once the work has ended, against the update time stored by then. The
// list is stored at once all the same: an update under way takes its next step from it.
describe('checkUpdates during an install, update, repair or removal', () => {
  const [T1, T2] = [BASE_TIME + 3600, BASE_TIME + 7200];
  const found = () => launcher.notifications.filter((n) => n.title === 'New game update').length;
  const checks = () => launcher.service.requests.filter((r) => r.startsWith('GET updates/'));
  // The fakes answer in promise steps: one turn of the timers lets every step under way finish.
  const settled = () => new Promise((resolve) => setTimeout(resolve));

  /** Holds the first command that `test` matches until `release` is called. */
  function hold(test) {
    let release;
    let reached;
    const gate = new Promise((resolve) => (release = resolve));
    const arrived = new Promise((resolve) => (reached = resolve));
    let held = false;
    launcher.interceptors.push((name, args) => {
      if (held || !test(name, args)) return undefined;
      held = true;
      reached();
      return gate.then(() => launcher.invoke(name, args));
    });
    return { arrived, release };
  }

  const installedAt = async (version) => {
    launcher.service.published = version;
    await game.installGame();
  };
  const damaged = async () => {
    await installedAt(1);
    launcher.fs.write(`${GAME}/readme.txt`, 'changed by hand');
  };
  const updateFound = async () => {
    await installedAt(0);
    launcher.service.published = 1;
    await game.checkUpdates();
  };
  const repair = () => game.verifyGameFilesIntegrity();
  const update = () => game.updateGame();
  const atFilesDownload = (name) => name === 'download_archive';
  const atPatchDownload = (name, args) =>
    name === 'download_file' && args.url.endsWith(`download/${T1}`);
  // Each applied patch removes the game archive in its own clean-up before the run's closing one:
  // after a run of one update, the second removal is the last step before the files are let go.
  const atRunCleanup = () => {
    let removals = 0;
    return (name, args) =>
      name === 'plugin:fs|remove' && args.path === `${CACHE}/temp.7z` && ++removals === 2;
  };

  // [work, what comes before it, its start, the command it is held at, the updates published while
  //  it is held, the ids stored right after the check made meanwhile; then the pending flag, the
  //  ids kept, "found" notifications, the checks asked for while it is held and in all, and the
  //  update time stored once the work has ended]
  it.each([
    ['an integrity repair', damaged, repair, atFilesDownload, 2, [T2], [true, [T2], 1, 1, 2, T1]],
    [
      'a repair whose download fails',
      async () => {
        await damaged();
        launcher.service.replies.files = { status: 503, body: '' };
      },
      repair,
      atFilesDownload,
      2,
      [T2],
      [true, [T2], 1, 1, 2, T1],
    ],
    [
      'the update that applies what it finds',
      updateFound,
      update,
      atPatchDownload,
      1,
      [T1],
      [false, [T1], 0, 1, 2, T1],
    ],
    [
      'an update while a newer one is published: the run applies both',
      updateFound,
      update,
      atPatchDownload,
      2,
      [T1, T2],
      [false, [T1, T2], 0, 1, 2, T2],
    ],
    [
      'an update whose last patch is recorded when a newer one is published',
      updateFound,
      update,
      atRunCleanup(),
      2,
      [T2],
      [true, [T2], 1, 1, 2, T1],
    ],
    [
      'an update that fails',
      async () => {
        await updateFound();
        launcher.patchToolFails = true;
      },
      update,
      atPatchDownload,
      1,
      [T1],
      [true, [T1], 1, 1, 2, BASE_TIME],
    ],
    [
      'the full install',
      async () => {
        launcher.service.published = 1;
      },
      () => game.installGame(),
      (name) => name === 'unpack_archive',
      2,
      [],
      [true, [T2], 1, 0, 1, T1],
    ],
    [
      'the removal',
      () => installedAt(1),
      () => game.uninstallGame(),
      (name) => name === 'plugin:fs|remove',
      2,
      [T2],
      [true, [T2], 0, 1, 1, 0],
    ],
  ])('%s', async (_, prepare, start, heldAt, published, stored, after) => {
    const [pending, ids, foundAfter, checksWhileHeld, checksInAll, updateTime] = after;
    await prepare();
    launcher.forgetTraffic();
    const { arrived, release } = hold(heldAt);
    const work = start();
    await arrived;
    launcher.service.published = published;
    expect(await game.checkUpdates()).toBe(false);
    await settled();
    // Nothing is decided, nor asked again, while the files stay busy; only the list is kept.
    expect(flags()).toEqual({ checking: false, pending: false, busy: true });
    expect(window.new_updates).toEqual(stored.map(String));
    expect(found()).toBe(0);
    expect(checks()).toHaveLength(checksWhileHeld);

    release();
    await work;
    await settled();
    expect(flags()).toEqual({ checking: false, pending, busy: false });
    expect(window.new_updates).toEqual(ids.map(String));
    expect(found()).toBe(foundAfter);
    expect(localStorage.getItem('update_time')).toBe(String(updateTime));
    // Once more when the work has ended (a removed game needs no asking), and then no more.
    expect(checks()).toHaveLength(checksInAll);
  });

  it('does not offer again the updates applied while its answer was on the way', async () => {
    await installedAt(0);
    launcher.service.published = 2;
    await game.checkUpdates();
    launcher.forgetTraffic();
    let answer;
    const answered = new Promise((resolve) => (answer = resolve));
    const { fetch } = globalThis;
    globalThis.fetch = async (...request) => (await answered, fetch(...request));
    const check = game.checkUpdates(); // asks for the updates after the base version...
    await game.updateGame(); // ...which are applied before the answer comes
    answer();
    expect(await check).toBe(false);
    await settled();
    expect(flags()).toEqual({ checking: false, pending: false, busy: false });
    expect(found()).toBe(0);
    expect(checks()).toEqual([`GET updates/${BASE_TIME}`, `GET updates/${T2}`]);
  });
});

describe('installGame', () => {
  it('installs exactly the archive: files, folders, digests, update time; leaves no temporary files', async () => {
    launcher.fs.write(`${GAME}/saves/slot1.sav`, "the player's own file");
    await game.installGame();
    const expected = launcher.service.filesAt(2);
    const files = launcher.fs.files(GAME);
    for (const [path, content] of Object.entries(expected)) expect(files[path]).toBe(content);
    expect(launcher.rows()).toEqual(rowsOf(expected));
    expect(launcher.rows('folders')).toEqual([
      'config',
      'data',
      'data/empty',
      'data/levels',
      'data/new',
      'data/textures',
    ]);
    expect(launcher.fs.isDir(`${GAME}/data/empty`)).toBe(true);
    expect(localStorage.getItem('update_time')).toBe(String(BASE_TIME + 7200));
    expect(launcher.fs.files(CACHE)).toEqual({});
    expect(launcher.fs.folders(GAME)).not.toContain('.quorvane-install');
    expect(launcher.notifications).toEqual([
      { title: 'Game was installed', body: 'Game was successfully installed!' },
    ]);
    expect(flags()).toEqual({ checking: false, pending: false, busy: false });
  });

  it("never installs, indexes or replaces the launcher's own programs", async () => {
    launcher.service.game.baseFiles['launcher'] = 'a launcher from the game archive';
    launcher.service.game.baseFiles['bin/hpatch'] = 'a patch tool from the game archive';
    await game.installGame();
    expect(launcher.fs.read(`${GAME}/launcher`)).toBe('launcher program launcher');
    expect(launcher.fs.read(`${GAME}/bin/hpatch`)).toBe('launcher program bin/hpatch');
    expect(launcher.rows().map(([file]) => file)).not.toEqual(expect.arrayContaining(['launcher']));
    expect(launcher.rows().map(([file]) => file)).not.toContain('bin/hpatch');
  });

  it('moves the unpacked game in whole: one rename per top-level entry, not per file', async () => {
    await game.installGame();
    const renames = launcher
      .callsOf('plugin:fs|rename')
      .map(({ newPath }) => newPath.slice(GAME.length + 1));
    expect(renames.sort()).toEqual(['Quorvane.exe', 'config', 'data', 'readme.txt']);
    expect(launcher.rows()).toEqual(rowsOf(launcher.service.filesAt(2)));
  });

  it('merges into folders the game folder already has, and indexes only what the archive placed', async () => {
    launcher.fs.write(`${GAME}/data/levels/my level.sav`, "the player's save");
    launcher.fs.write(`${GAME}/config/settings.ini`, 'an older settings file');
    launcher.service.game.baseFiles['bin/tool'] =
      'a program the archive would put beside the patch tool';
    await game.installGame();
    const renames = launcher
      .callsOf('plugin:fs|rename')
      .map(({ newPath }) => newPath.slice(GAME.length + 1));
    // data/levels and config are merged file by file; what the game lacks still moves whole; bin is left alone.
    expect(renames.sort()).toEqual([
      'Quorvane.exe',
      'config/settings.ini',
      'data/empty',
      'data/levels/level1.dat',
      'data/new',
      'data/textures',
      'readme.txt',
    ]);
    expect(launcher.fs.read(`${GAME}/data/levels/my level.sav`)).toBe("the player's save");
    expect(launcher.fs.read(`${GAME}/config/settings.ini`)).toBe('width=1920\n');
    expect(launcher.fs.isFile(`${GAME}/bin/tool`)).toBe(false);
    const expected = { ...launcher.service.filesAt(2) };
    delete expected['bin/tool'];
    expect(launcher.rows()).toEqual(rowsOf(expected));
    expect(launcher.rows('folders')).not.toContain('bin');
  });

  it('fails, indexing nothing, when a file stands where the archive has a folder', async () => {
    launcher.fs.write(`${GAME}/config`, 'a file named like a game folder');
    await game.installGame();
    expect(lines.error).toContain(
      'Folder config could not be placed: a file of that name is in the way.',
    );
    expect(lines.error.some((line) => line.startsWith('Failed extracting archive:'))).toBe(true);
    expect(launcher.rows()).toEqual([]);
    expect(localStorage.getItem('update_time')).toBe('0');
    expect(launcher.fs.folders(GAME)).not.toContain('.quorvane-staging');
  });

  it('removes a link left where the staging folder goes, not what it points to', async () => {
    launcher.fs.write('/elsewhere/keep.txt', "not the launcher's");
    launcher.fs.link(`${GAME}/.quorvane-staging`, '/elsewhere');
    await game.installGame();
    expect(launcher.callsOf('plugin:fs|remove')[0]).toEqual({
      path: `${GAME}/.quorvane-staging`,
      options: { recursive: true },
    });
    expect(launcher.fs.read('/elsewhere/keep.txt')).toBe("not the launcher's");
    expect(launcher.rows()).toEqual(rowsOf(launcher.service.filesAt(2)));
  });

  it('fails, indexing nothing, when a placed file cannot be digested', async () => {
    launcher.interceptors.push((name, args) =>
      name === 'get_files_md5'
        ? Promise.resolve(
            args.filePaths.map((filePath) =>
              filePath.endsWith('/readme.txt')
                ? { error: 'MD5 failed: Permission denied' }
                : launcher.commands.get_file_md5.call(launcher, { filePath }),
            ),
          )
        : undefined,
    );
    await game.installGame();
    expect(lines.error.some((line) => line.includes('MD5 failed: Permission denied'))).toBe(true);
    expect(launcher.rows()).toEqual([]);
    expect(localStorage.getItem('update_time')).toBe('0');
    expect(launcher.notifications).toEqual([
      { title: 'Game was not installed', body: 'The game could not be installed.' },
    ]);
  });

  it('unpacks nothing while something it cannot remove stands where the staging folder goes', async () => {
    launcher.fs.link(`${GAME}/.quorvane-staging`, '/elsewhere');
    launcher.interceptors.push((name, args) =>
      name === 'plugin:fs|remove' && args.path === `${GAME}/.quorvane-staging`
        ? Promise.reject(`forbidden path: ${args.path}`)
        : undefined,
    );
    await game.installGame();
    expect(launcher.callsOf('unpack_archive')).toEqual([]);
    expect(lines.error).toContain(
      'Failed extracting archive: the staging folder left by an earlier run could not be removed',
    );
    expect(flags()).toEqual({ checking: false, pending: true, busy: false });
  });

  // [case, how the service answers, the console line that names the failure]
  it.each([
    ['no update time', { lastUpdate: { status: 500, body: '' } }, 'Failed getting update time:'],
    [
      'update time "0"',
      { lastUpdate: { status: 200, body: '{"timestamp": "0"}' } },
      'Failed getting update time:',
    ],
    [
      'update time "abc"',
      { lastUpdate: { status: 200, body: '{"timestamp": "abc"}' } },
      'Failed getting update time:',
    ],
    [
      'a negative update time',
      { lastUpdate: { status: 200, body: '{"timestamp": -5}' } },
      'Failed getting update time:',
    ],
    [
      'no timestamp member',
      { lastUpdate: { status: 200, body: '{}' } },
      'Failed getting update time:',
    ],
    [
      'a game archive that cannot be downloaded',
      { 'download/0': { status: 404, body: '' } },
      'Failed downloading archive:',
    ],
    [
      'an error page instead of the archive',
      { 'download/0': { status: 200, body: '<html>' } },
      'Failed extracting archive:',
    ],
    [
      'a service that cannot be reached',
      { lastUpdate: { status: 0, body: '' } },
      'Failed getting update time:',
    ],
  ])(
    'fails cleanly on %s, tells the player and offers the install again',
    async (_, replies, failure) => {
      Object.assign(launcher.service.replies, replies);
      await game.checkUpdates();
      await game.installGame();
      expect(lines.error.some((line) => line.startsWith(failure))).toBe(true);
      expect(localStorage.getItem('update_time')).toBe('0');
      expect(launcher.rows()).toEqual([]);
      expect(launcher.notifications).toEqual([
        { title: 'Game was not installed', body: 'The game could not be installed.' },
      ]);
      expect(flags()).toEqual({ checking: false, pending: true, busy: false });
      expect(window.playButtonState).toBe(2);
      expect(launcher.fs.files(CACHE)).toEqual({});
      if (failure === 'Failed getting update time:')
        expect(launcher.service.requests).toEqual(['GET lastUpdate']);
    },
  );

  it('fails after 15 s when the service never answers the update time, and offers the install again', async () => {
    launcher.service.replies.lastUpdate = { hang: true };
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const install = game.installGame();
    await vi.advanceTimersByTimeAsync(15000);
    await install;
    expect(launcher.service.requests).toEqual(['GET lastUpdate']);
    expect(launcher.notifications.map((n) => n.title)).toEqual(['Game was not installed']);
    expect(flags()).toEqual({ checking: false, pending: true, busy: false });
  });

  it('keeps showing the installed game when a reinstall fails, and tells the player', async () => {
    await game.installGame();
    launcher.notifications.length = 0;
    launcher.service.replies['download/0'] = { status: 500, body: '' };
    await game.installGame();
    expect(launcher.notifications.map((n) => n.title)).toEqual(['Game was not installed']);
    expect(localStorage.getItem('update_time')).toBe(String(BASE_TIME + 7200));
    expect(flags()).toEqual({ checking: false, pending: false, busy: false });
  });

  it('accepts an update time given as digits', async () => {
    launcher.service.replies.lastUpdate = { status: 200, body: '{"timestamp": "1717007200"}' };
    await game.installGame();
    expect(localStorage.getItem('update_time')).toBe('1717007200');
  });

  it('does nothing while the game files are busy', async () => {
    window.isUpdatingGame = true;
    await game.installGame();
    expect(launcher.service.requests).toEqual([]);
    expect(window.isUpdatingGame).toBe(true);
  });
});

describe('cleanTemporaryFiles', () => {
  it('removes the game archive, and a patch archive with its unpacked folder', async () => {
    launcher.fs.write(`${CACHE}/temp.7z`, 'x');
    launcher.fs.write(`${CACHE}/patch_7.7z`, 'x');
    launcher.fs.write(`${CACHE}/patch_7/data/a.dat.p`, 'x');
    await game.cleanTemporaryFiles(7);
    expect(launcher.fs.subtree(CACHE)).toEqual([CACHE]);
    await game.cleanTemporaryFiles();
    expect(lines.log).toEqual(['Temporary game archive was not found. Nothing to delete!']);
  });
});

describe('initializeEvents', () => {
  it('keeps the open index, its rows and the flags when called again', async () => {
    await game.installGame();
    window.isPendingUpdate = true;
    const handle = window.db;
    await game.initializeEvents();
    expect(window.db).toBe(handle);
    expect(launcher.callsOf('plugin:sql|load')).toHaveLength(1);
    expect(launcher.rows()).toHaveLength(Object.keys(launcher.service.filesAt(2)).length);
    expect(window.isPendingUpdate).toBe(true);
  });

  it('opens the index in the data folder', () => {
    expect(launcher.callsOf('plugin:sql|load')).toEqual([{ db: `sqlite:${DATA}/files.db` }]);
  });
});
