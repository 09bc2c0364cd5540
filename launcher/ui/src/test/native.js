// The native side of the page tests: one fake bridge (`invoke` + `listen`, as the web view's script
// provides them) and one fake of the native commands behind it. `installFakeBridge` answers from a
// small table, for pages that need only a few commands; `FakeLauncher` answers every command over
// an in-memory file system, a real SQLite engine (sql.js), a patch tool, a process list, and the
// fake update service (service.js).
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import initSqlJs from 'sql.js';
import { vi } from 'vitest';
import { ARCHIVE, FakeUpdateService, md5, SERVICE } from './service.js';

export const GAME = '/games/quorvane';
export const CACHE = '/home/player/.cache/tarnivel.quorvane';
export const DATA = '/home/player/.local/share/tarnivel.quorvane';

/** What the native side tells every page about the program and the system it runs on. */
const SYSTEM = {
  'plugin:app|version': '2.1.0',
  'plugin:os|platform': 'linux',
  'plugin:os|version': '6.1.0-18-amd64',
};

/**
 * Puts a fake bridge in place. `answers` is either a function (name, args) -> value or promise, or
 * a table that maps a command to its value, to a function of the arguments (which may throw to
 * reject), or to a promise; the table's commands come on top of the resource folder and the
 * system's answers. Every call is recorded in `calls` as [name, args] ('listen' for a listen).
 */
export function installFakeBridge(answers = {}, calls = []) {
  const table = { 'plugin:path|resolve_directory': GAME, ...SYSTEM, ...answers };
  const answer =
    typeof answers === 'function'
      ? answers
      : (name, args) => {
          const value = table[name];
          return typeof value === 'function' ? value(args) : (value ?? null);
        };
  const listeners = new Map();
  const invoke = vi.fn(async (name, args) => {
    calls.push([name, args]);
    return answer(name, args);
  });
  window.__QUORVANE__ = {
    invoke,
    listen: vi.fn(async (event, handler) => {
      calls.push(['listen', event]);
      listeners.set(event, handler);
      return () => listeners.delete(event);
    }),
  };
  return {
    invoke,
    calls,
    names: () => calls.map(([name]) => name),
    callsOf: (name) => calls.filter(([called]) => called === name).map(([, args]) => args),
    emit: (event, payload) => listeners.get(event)?.({ event, id: 1, payload }),
  };
}

export function removeFakeBridge() {
  delete window.__QUORVANE__;
}

const require = createRequire(import.meta.url);
let sqlEngine;
async function sqlite() {
  sqlEngine ??= await initSqlJs({
    wasmBinary: readFileSync(require.resolve('sql.js/dist/sql-wasm-browser.wasm')),
  });
  return sqlEngine;
}

const parentOf = (path) => path.slice(0, path.lastIndexOf('/')) || '/';
const notFound = (what, path) => `${what} ${path}: No such file or directory (os error 2)`;

export class FakeFs {
  constructor() {
    this.nodes = new Map([['/', { dir: true }]]);
  }

  mkdirp(path) {
    if (this.nodes.get(path)?.dir) return;
    if (this.nodes.has(path))
      throw new Error(`failed to create directory ${path}: File exists (os error 17)`);
    this.mkdirp(parentOf(path));
    this.nodes.set(path, { dir: true });
  }

  write(path, data) {
    this.mkdirp(parentOf(path));
    if (this.nodes.get(path)?.dir)
      throw new Error(`failed to open file ${path}: Is a directory (os error 21)`);
    this.nodes.set(path, { data });
  }

  read(path) {
    return this.nodes.get(path)?.data;
  }

  /** A symbolic link at `path` to `target`; only listing and removal know it (as a link). */
  link(path, target) {
    this.mkdirp(parentOf(path));
    this.nodes.set(path, { link: target });
  }

  isFile = (path) => this.nodes.get(path)?.data !== undefined;
  isDir = (path) => this.nodes.get(path)?.dir === true;

  children(path) {
    const prefix = path === '/' ? '/' : `${path}/`;
    return [...this.nodes.keys()].filter(
      (key) => key.startsWith(prefix) && key !== prefix && !key.slice(prefix.length).includes('/'),
    );
  }

  subtree(path) {
    return [...this.nodes.keys()].filter((key) => key === path || key.startsWith(`${path}/`));
  }

  remove(path, recursive) {
    if (!this.nodes.has(path)) throw notFound('failed to remove', path);
    if (this.isDir(path) && this.children(path).length && !recursive) {
      throw `failed to remove ${path}: Directory not empty (os error 39)`;
    }
    for (const key of this.subtree(path)) this.nodes.delete(key);
  }

  rename(from, to) {
    if (!this.nodes.has(from))
      throw `failed to rename ${from} to ${to}: No such file or directory (os error 2)`;
    if (!this.isDir(parentOf(to)))
      throw `failed to rename ${from} to ${to}: No such file or directory (os error 2)`;
    if (this.isDir(to)) throw `failed to rename ${from} to ${to}: Is a directory (os error 21)`;
    for (const key of this.subtree(from)) {
      const node = this.nodes.get(key);
      this.nodes.delete(key);
      this.nodes.set(to + key.slice(from.length), node);
    }
  }

  /** The files below `root` as relative path -> content. */
  files(root) {
    return Object.fromEntries(
      this.subtree(root)
        .filter((key) => this.isFile(key))
        .sort()
        .map((key) => [key.slice(root.length + 1), this.read(key)]),
    );
  }

  /** The folders below `root` as relative paths. */
  folders(root) {
    return this.subtree(root)
      .filter((key) => key !== root && this.isDir(key))
      .map((key) => key.slice(root.length + 1))
      .sort();
  }
}

/** The fake native side; `install()` puts it and the fake service's fetch in place. */
export class FakeLauncher {
  static async create(service = new FakeUpdateService()) {
    const launcher = new FakeLauncher(service, new (await sqlite()).Database());
    return launcher;
  }

  constructor(service, database) {
    this.service = service;
    this.database = database;
    this.fs = new FakeFs();
    for (const folder of [GAME, CACHE, DATA, `${GAME}/bin`]) this.fs.mkdirp(folder);
    for (const own of ['launcher', 'updater', 'bin/hpatch'])
      this.fs.write(`${GAME}/${own}`, `launcher program ${own}`);
    this.calls = []; // [name, args] of every invoke and listen, across page loads
    this.notifications = [];
    this.running = new Set(); // executable names of running processes
    this.opened = [];
    this.patchToolFails = false;
    this.startsProcess = true; // opening the game executable makes its process appear
    this.openFails = null; // error text for opening an existing file
    this.loaded = null;
    this.interceptors = []; // (name, args) -> undefined, or a promise that takes the command's place
  }

  install() {
    this.bridge = installFakeBridge((name, args) => this.invoke(name, args), this.calls);
    globalThis.fetch = this.service.fetch;
    return this;
  }

  /** Makes the first call matching `test` (and every later one) never answer: the program was killed. */
  killAt(test) {
    this.interceptors.push((name, args) => (test(name, args) ? new Promise(() => {}) : undefined));
  }

  /** A new page load over the same files, database and stored preferences. */
  reload() {
    this.interceptors = [];
    this.loaded = null;
    try {
      this.database.exec('ROLLBACK'); // a connection that dies takes its open transaction with it
    } catch {
      // no transaction was open
    }
  }

  async invoke(name, args = {}) {
    for (const intercept of this.interceptors) {
      const replaced = intercept(name, args);
      if (replaced) return replaced;
    }
    await null; // answers arrive later, as across the real bridge
    if (name in SYSTEM) return SYSTEM[name];
    const command = this.commands[name];
    if (!command) throw `Command ${name} not found`;
    let result;
    try {
      result = command.call(this, args);
    } catch (error) {
      throw typeof error === 'string' ? error : String(error.message ?? error); // the bridge rejects with text
    }
    if (result instanceof Error) throw result.message;
    return result;
  }

  callsOf(name) {
    return this.calls.filter(([n]) => n === name).map(([, args]) => args);
  }

  download(method, url, tempPath, body) {
    if (!url.startsWith(SERVICE)) throw 'Failed downloading file: could not connect';
    const { status, body: reply } = this.service.answer(method, url.slice(SERVICE.length), body);
    if (status < 200 || status >= 300) throw `Failed downloading file: status ${status}`;
    this.fs.write(tempPath, reply);
    return null;
  }

  sql(args, run) {
    if (args.db !== this.loaded) throw `database ${args.db} not loaded`;
    try {
      return run();
    } catch (error) {
      throw String(error.message ?? error);
    }
  }

  bind(statement, values) {
    statement.bind(Object.fromEntries(values.map((value, i) => [`$${i + 1}`, value ?? null])));
  }

  commands = {
    'plugin:path|resolve_directory'({ directory }) {
      return { 11: GAME, 14: DATA, 16: CACHE }[directory] ?? new Error('unknown base directory');
    },
    'plugin:path|join'({ paths }) {
      return paths.filter(Boolean).join('/');
    },
    'plugin:path|resolve'({ paths }) {
      return paths.filter(Boolean).join('/');
    },
    'plugin:fs|read_dir'({ path }) {
      if (!this.fs.isDir(path)) return new Error(notFound('failed to read directory', path));
      return this.fs
        .children(path)
        .sort()
        .map((child) => ({
          name: child.slice(child.lastIndexOf('/') + 1),
          isDirectory: this.fs.isDir(child),
          isFile: this.fs.isFile(child),
          isSymlink: this.fs.nodes.get(child).link !== undefined,
        }));
    },
    'plugin:fs|remove'({ path, options }) {
      this.fs.remove(path, options?.recursive === true);
      return null;
    },
    'plugin:fs|rename'({ oldPath, newPath }) {
      this.fs.rename(oldPath, newPath);
      return null;
    },
    'plugin:fs|exists'({ path }) {
      return this.fs.nodes.has(path);
    },
    'plugin:fs|mkdir'({ path }) {
      this.fs.mkdirp(path);
      return null;
    },
    'plugin:sql|load'({ db }) {
      if (db !== `sqlite:${DATA}/files.db`) return new Error(`path not allowed: ${db}`);
      this.loaded = db;
      return db;
    },
    'plugin:sql|execute'(args) {
      return this.sql(args, () => {
        let changes = 0;
        for (const statement of this.database.iterateStatements(args.query)) {
          try {
            this.bind(statement, args.values ?? []);
            while (statement.step());
            changes += this.database.getRowsModified();
          } finally {
            statement.free();
          }
        }
        return [changes, 0];
      });
    },
    'plugin:sql|select'(args) {
      return this.sql(args, () => {
        const statement = this.database.prepare(args.query);
        try {
          this.bind(statement, args.values ?? []);
          const rows = [];
          while (statement.step()) rows.push(statement.getAsObject());
          return rows;
        } finally {
          statement.free();
        }
      });
    },
    'plugin:notification|notify'({ options }) {
      this.notifications.push(options);
      return null;
    },
    'plugin:shell|open'({ path }) {
      if (!this.fs.nodes.has(path)) return new Error(notFound('failed to open', path));
      this.opened.push(path);
      if (this.fs.isDir(path)) return null;
      if (this.openFails) return new Error(this.openFails);
      if (this.startsProcess) this.running.add(path.slice(path.lastIndexOf('/') + 1));
      return null;
    },
    'plugin:shell|execute'({ program, args }) {
      if (program !== 'bin/hpatch.exe' || args.length !== 3)
        return new Error(`${program} not allowed`);
      const [old, diff, output] = args;
      if (this.patchToolFails)
        return { code: 1, signal: null, stdout: '', stderr: 'patch tool failed' };
      const source = this.fs.read(old);
      const patch = this.fs.read(diff);
      if (source === undefined || !patch?.startsWith('diff:'))
        return { code: 1, signal: null, stdout: '', stderr: 'bad input' };
      const { base, result } = JSON.parse(patch.slice('diff:'.length));
      this.fs.write(output, md5(source) === base ? result : `garbage from ${source}`);
      return { code: 0, signal: null, stdout: '', stderr: '' };
    },
    download_file({ url, tempPath }) {
      return this.download('GET', url, tempPath);
    },
    download_archive({ url, tempPath, files }) {
      return this.download('POST', url, tempPath, files);
    },
    unpack_archive({ archivePath, extractPath }) {
      const archive = this.fs.read(archivePath);
      if (!archive?.startsWith(ARCHIVE)) return new Error('complete: not a 7z archive');
      const { files, folders } = JSON.parse(archive.slice(ARCHIVE.length));
      this.fs.mkdirp(extractPath);
      for (const folder of folders) this.fs.mkdirp(`${extractPath}/${folder}`);
      for (const [path, data] of Object.entries(files))
        this.fs.write(`${extractPath}/${path}`, data);
      return null;
    },
    get_file_md5({ filePath }) {
      if (!this.fs.nodes.has(filePath)) return new Error("Path doesn't exist");
      return md5(this.fs.read(filePath) ?? '');
    },
    get_files_md5({ filePaths }) {
      return filePaths.map((filePath) => {
        const digest = this.commands.get_file_md5.call(this, { filePath });
        return digest instanceof Error ? { error: digest.message } : digest;
      });
    },
    check_processes({ process }) {
      return this.running.has(process) ? null : new Error('No process with that name was found');
    },
  };

  /** The index's rows, sorted. */
  rows(table = 'files') {
    const result = this.database.exec(`SELECT * FROM ${table}`)[0];
    const rows = result ? result.values.map((row) => (row.length === 1 ? row[0] : row)) : [];
    return rows.sort((a, b) => (String(a) < String(b) ? -1 : 1));
  }

  /** Forgets the requests and notifications so far. */
  forgetTraffic() {
    this.service.requests.length = 0;
    this.notifications.length = 0;
  }

  /** The game's files (the launcher's own programs left out) as relative path -> content. */
  gameFiles() {
    const files = this.fs.files(GAME);
    for (const own of ['launcher', 'updater', 'bin/hpatch']) delete files[own];
    return files;
  }
}
