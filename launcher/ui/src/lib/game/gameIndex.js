// The index of installed game files, files.db in the data folder: every file the game's archives
// put in the game folder with its MD5, and every folder they made.
import { invoke } from '$lib/bridge.js';
import {
  chunks,
  dataFolder,
  fileDigests,
  joinPath,
  listFolder,
  pathExists,
  removePath,
} from './native.js';
import { positiveIntegerText } from './service.js';

const CREATE_TABLES = [
  "CREATE TABLE IF NOT EXISTS 'files' (",
  "\t\t'file' varchar(255) NOT NULL DEFAULT '',",
  "\t\t'md5' varchar(255) NOT NULL DEFAULT '',",
  "\t\tPRIMARY KEY ('file')",
  '\t);',
  "\tCREATE TABLE IF NOT EXISTS 'folders' (",
  "\t\t'folder' varchar(255) NOT NULL DEFAULT '',",
  "\t\tPRIMARY KEY ('folder')",
  '\t);',
].join('\n');

export const DIGEST_FAILED = 'MD5 failed';

const execute = (query, values = []) =>
  invoke('plugin:sql|execute', { db: window.db, query, values });
export const select = (query, values = []) =>
  invoke('plugin:sql|select', { db: window.db, query, values });

// The stored update time lives in local storage, which the web view writes back lazily; a launcher
// killed right after an update could lose it and apply that update again. So every index change of
// an install or update also records its update time in the database header, in the same
// transaction, modulo 2^31 (the header holds a 32-bit number; the update times only grow).
const MARK_MODULUS = 2 ** 31;
const markOf = (updateTime) => Number(BigInt(updateTime) % BigInt(MARK_MODULUS));
export const markIndex = (updateTime) => ({
  query: `PRAGMA user_version = ${updateTime ? markOf(updateTime) : 0}`,
});

async function recoverUpdateTime() {
  const mark = (await select('PRAGMA user_version'))?.[0]?.user_version;
  const stored = positiveIntegerText(localStorage.getItem('update_time'));
  if (!mark || stored === null) return;
  const ahead = (mark - markOf(stored) + MARK_MODULUS) % MARK_MODULUS;
  // A lost write leaves the stored time behind the index by one update or a few, never by decades.
  if (ahead === 0 || ahead >= MARK_MODULUS / 2) return;
  const recovered = String(BigInt(stored) + BigInt(ahead));
  console.log('Recovered the time of the last completed update:', recovered);
  localStorage.setItem('update_time', recovered);
}

/** Opens the index (once per page), creates its tables, and brings the stored update time in line. */
export async function openIndex() {
  const path = joinPath(await dataFolder(), 'files.db');
  if (!window.db) window.db = await invoke('plugin:sql|load', { db: `sqlite:${path}` });
  await execute(CREATE_TABLES);
  await recoverUpdateTime();
}

// Bound values per call and per statement, far below the engine's limit. Rows are written 250 to a
// statement: measured, that records 10,000 rows a quarter faster than one statement per row, while
// statements of 1,000 rows were slower again.
const VALUES_PER_CALL = 500;

/** Runs the statements ({query, values} with $1.. of their own) as one transaction. */
export async function inTransaction(statements) {
  if (statements.length === 0) return;
  await execute('BEGIN IMMEDIATE');
  try {
    let texts = [];
    let values = [];
    const flush = async () => {
      if (texts.length) await execute(texts.join(';\n'), values);
      texts = [];
      values = [];
    };
    for (const statement of statements) {
      const own = statement.values ?? [];
      if (values.length + own.length > VALUES_PER_CALL) await flush();
      const offset = values.length;
      texts.push(
        offset
          ? statement.query.replace(/\$(\d+)/g, (_, n) => `$${Number(n) + offset}`)
          : statement.query,
      );
      values.push(...own);
    }
    await flush();
    await execute('COMMIT');
  } catch (error) {
    await execute('ROLLBACK').catch(() => {});
    throw error;
  }
}

// "($1, $2), ($3, $4), ..." for `rows` rows of `width` values each.
const valueRows = (rows, width) =>
  Array.from(
    { length: rows },
    (_, row) =>
      `(${Array.from({ length: width }, (_, column) => `$${row * width + column + 1}`).join(', ')})`,
  ).join(', ');

const placeholders = (count) => Array.from({ length: count }, (_, i) => `$${i + 1}`).join(', ');

/** Statements that record each [path, digest]; a path recorded before gets the new digest. */
export const upsertFiles = (rows) =>
  chunks(rows, VALUES_PER_CALL / 2).map((part) => ({
    query: `INSERT INTO files (file, md5) VALUES ${valueRows(part.length, 2)} ON CONFLICT(file) DO UPDATE SET md5 = excluded.md5`,
    values: part.flat(),
  }));

/** Statements that record each folder path. */
export const upsertFolders = (folders) =>
  chunks(folders, VALUES_PER_CALL).map((part) => ({
    query: `INSERT INTO folders (folder) VALUES ${valueRows(part.length, 1)} ON CONFLICT(folder) DO NOTHING`,
    values: part,
  }));

export const deleteFiles = (paths) =>
  chunks(paths, VALUES_PER_CALL).map((part) => ({
    query: `DELETE FROM files WHERE file IN (${placeholders(part.length)})`,
    values: part,
  }));

export const deleteFolders = (paths) =>
  chunks(paths, VALUES_PER_CALL).map((part) => ({
    query: `DELETE FROM folders WHERE folder IN (${placeholders(part.length)})`,
    values: part,
  }));

/** The recorded digest of each listed path that has a row. */
export async function indexedDigests(paths) {
  const digests = new Map();
  for (const part of chunks(paths, VALUES_PER_CALL)) {
    const rows = await select(
      `SELECT file, md5 FROM files WHERE file IN (${placeholders(part.length)})`,
      part,
    );
    for (const row of rows) digests.set(row.file, row.md5);
  }
  return digests;
}

/**
 * [path, digest] of each listed game file; a digest that comes back empty is recorded as failed,
 * and a file that cannot be digested fails the whole list with that file's error text.
 */
export async function hashFiles(gameFolder, paths) {
  const answers = await fileDigests(paths.map((path) => joinPath(gameFolder, path)));
  const failed = answers.find((answer) => answer?.error !== undefined);
  if (failed) throw failed.error;
  return paths.map((path, i) => [path, answers[i] ?? DIGEST_FAILED]);
}

// Folder listings asked for at once during a walk. A listing's answer costs far more than its
// round trip, so sibling folders are listed side by side (a 10,000-file tree: 2-4 times faster).
const LISTINGS_IN_FLIGHT = 16;

/**
 * Every file and folder below `root`, as paths relative to it, depth-first in listing order, each
 * folder before its content. The lists belong to this walk alone.
 */
export async function walkFolder(root) {
  let active = 0;
  const waiting = [];
  async function list(relative) {
    if (active >= LISTINGS_IN_FLIGHT) await new Promise((resolve) => waiting.push(resolve));
    active += 1;
    try {
      return await listFolder(relative ? joinPath(root, relative) : root);
    } finally {
      active -= 1;
      waiting.shift()?.();
    }
  }
  async function walk(relative) {
    const entries = await list(relative);
    const paths = entries.map((entry) => (relative ? `${relative}/${entry.name}` : entry.name));
    const inside = await Promise.all(
      entries.map((entry, i) => (entry.isDirectory ? walk(paths[i]) : null)),
    );
    const found = { files: [], folders: [] };
    entries.forEach((entry, i) => {
      if (!entry.isDirectory) {
        found.files.push(paths[i]);
        return;
      }
      found.folders.push(paths[i]);
      for (const folder of inside[i].folders) found.folders.push(folder);
      for (const file of inside[i].files) found.files.push(file);
    });
    return found;
  }
  return walk('');
}

/**
 * Removes each listed game folder that is empty, deepest first (a folder's path is a prefix of its
 * content's). Answers the folders now gone (removed or already missing) and those that stay.
 */
export async function removeEmptyFolders(gameFolder, folders) {
  const gone = [];
  const kept = [];
  for (const folder of [...folders].sort().reverse()) {
    const path = joinPath(gameFolder, folder);
    try {
      await removePath(path);
      gone.push(folder);
    } catch {
      console.error(`Folder ${folder} is not empty/was not found.`);
      if ((await pathExists(path).catch(() => true)) === false) gone.push(folder);
      else kept.push(folder);
    }
  }
  return { gone, kept };
}
