// The update service for the game flow's tests: it serves a small generated game and its updates,
// to the pages' fetch and to the fake launcher's downloads. Archives and binary diffs are text.
import { createHash } from 'node:crypto';
import { UPDATES_API_URL } from '$lib/settings.js';

export const SERVICE = UPDATES_API_URL;
export const GAME_EXE = 'Quorvane.exe';

export const md5 = (text) => createHash('md5').update(text).digest('hex');

/** The index rows that list exactly these files (relative path -> content), sorted. */
export const rowsOf = (files) =>
  Object.entries(files)
    .map(([path, content]) => [path, md5(content)])
    .sort();

// Archives are text in the fake file system: a marker and the entries as JSON.
export const ARCHIVE = '7z:';
export const archiveOf = (files, folders = []) => ARCHIVE + JSON.stringify({ files, folders });

function foldersOf(paths) {
  const folders = new Set();
  for (const path of paths) {
    for (let at = path.indexOf('/'); at !== -1; at = path.indexOf('/', at + 1))
      folders.add(path.slice(0, at));
  }
  return [...folders].sort();
}

// A binary diff in the fake tool's format: it applies only to the version it was made from; applied
// to another it writes garbage, as bspatch does.
const diffOf = (before, after) => `diff:${JSON.stringify({ base: md5(before), result: after })}`;

export const BASE_TIME = 1717000000;

export function sampleGame() {
  return {
    baseTime: BASE_TIME,
    baseFiles: {
      [GAME_EXE]: 'game program v1',
      'readme.txt': 'Quorvane\nVersion 1\n',
      'config/settings.ini': 'width=1280\n',
      'data/levels/level1.dat': 'level one v1',
      'data/levels/deep/nested/level2.dat': 'level two',
      'data/textures/Файл с пробелами.txt': 'Текстуры: версия 1\n',
    },
    baseFolders: ['data/empty'],
    updates: [
      {
        id: BASE_TIME + 3600,
        changes: {
          'data/levels/level1.dat': { patch: 'level one v2' },
          'data/textures/Файл с пробелами.txt': { patch: 'Текстуры: версия 2\n' },
          'readme.txt': { fetch: 'Quorvane\nVersion 2\n' },
          'data/new/added.bin': { fetch: 'added in update 1' },
        },
        ignored: { 'changelog.txt': 'Update 2\n' },
      },
      {
        id: BASE_TIME + 7200,
        changes: {
          'data/levels/level1.dat': { patch: 'level one v3' },
          'config/settings.ini': { patch: 'width=1920\n' },
          'data/levels/deep/nested/level2.dat': { remove: true },
        },
        ignored: { 'notes.md': 'Update 3\n' },
      },
    ],
  };
}

export class FakeUpdateService {
  constructor(game = sampleGame()) {
    this.game = game;
    this.published = game.updates.length;
    this.requests = []; // "GET updates/…", "POST files", … in arrival order
    this.replies = {}; // path -> {status, body} or {hang: true}, taking the place of the route
  }

  timeOf(version) {
    return version === 0 ? this.game.baseTime : this.game.updates[version - 1].id;
  }

  filesAt(version) {
    const files = { ...this.game.baseFiles };
    for (const update of this.game.updates.slice(0, version)) {
      for (const [path, change] of Object.entries(update.changes)) {
        if (change.remove) delete files[path];
        else files[path] = change.patch ?? change.fetch;
      }
    }
    return files;
  }

  patchArchive(version) {
    const update = this.game.updates[version - 1];
    const before = this.filesAt(version - 1);
    const entries = { ...update.ignored };
    for (const [path, change] of Object.entries(update.changes)) {
      if (change.patch !== undefined)
        entries[`${path}.p`] = diffOf(before[path] ?? '', change.patch);
      else entries[`${path}.${change.fetch !== undefined ? 'm' : 'd'}`] = '';
    }
    return archiveOf(entries, foldersOf(Object.keys(entries)));
  }

  /** {status, body} of a request; `body` is text for the pages, archive text for the downloads. */
  answer(method, path, body) {
    this.requests.push(`${method} ${path}`);
    if (this.replies[path]) return this.replies[path];
    const published = this.published;
    if (method === 'POST' && path === 'files') {
      const files = this.filesAt(published);
      const wanted = JSON.parse(body).files;
      if (wanted.some((file) => !(file in files))) return { status: 404, body: 'No such file' };
      return {
        status: 200,
        body: archiveOf(Object.fromEntries(wanted.map((file) => [file, files[file]]))),
      };
    }
    if (path === 'lastUpdate')
      return { status: 200, body: JSON.stringify({ timestamp: this.timeOf(published) }) };
    if (path.startsWith('updates/')) {
      const since = Number(path.slice('updates/'.length));
      const ids = this.game.updates
        .slice(0, published)
        .map((u) => u.id)
        .filter((id) => id > since);
      return { status: 200, body: JSON.stringify(ids) };
    }
    if (path === 'download/0') {
      return { status: 200, body: archiveOf(this.filesAt(published), this.game.baseFolders) };
    }
    const index = this.game.updates
      .slice(0, published)
      .findIndex((u) => path === `download/${u.id}`);
    if (index !== -1) return { status: 200, body: this.patchArchive(index + 1) };
    return { status: 404, body: 'Not found' };
  }

  fetch = async (url, init = {}) => {
    if (!url.startsWith(SERVICE)) throw new TypeError('Load failed');
    const { status, body, hang } = this.answer('GET', url.slice(SERVICE.length));
    // A service that takes the request and never answers: only an abort ends the wait.
    if (hang)
      await new Promise((_, reject) =>
        init.signal?.addEventListener('abort', () => reject(init.signal.reason)),
      );
    if (status === 0) throw new TypeError('Load failed');
    return {
      ok: status >= 200 && status < 300,
      status,
      json: async () => JSON.parse(body),
      text: async () => body,
    };
  };
}
