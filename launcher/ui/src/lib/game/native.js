// The native commands the game flow uses, each behind one small function.
import { invoke } from '$lib/bridge.js';
import { APP_CACHE_DIR, APP_DATA_DIR } from '$lib/settings.js';

export const cacheFolder = () =>
  invoke('plugin:path|resolve_directory', { directory: APP_CACHE_DIR });
export const dataFolder = () =>
  invoke('plugin:path|resolve_directory', { directory: APP_DATA_DIR });

// Paths are joined here rather than by the path plugin: the separator is "/" on this platform and a
// walk of thousands of files should not cost a bridge round trip per name.
export function joinPath(...parts) {
  return parts
    .filter((part) => part !== '')
    .reduce((joined, part) => (joined.endsWith('/') ? joined + part : `${joined}/${part}`));
}

export const listFolder = (path) => invoke('plugin:fs|read_dir', { path });
export const removePath = (path, recursive = false) =>
  invoke('plugin:fs|remove', recursive ? { path, options: { recursive: true } } : { path });
export const renamePath = (oldPath, newPath) => invoke('plugin:fs|rename', { oldPath, newPath });
export const pathExists = (path) => invoke('plugin:fs|exists', { path });
export const makeFolder = (path) =>
  invoke('plugin:fs|mkdir', { path, options: { recursive: true } });
export const fileDigest = (filePath) => invoke('get_file_md5', { filePath });
export const openPath = (path) => invoke('plugin:shell|open', { path });

// A removal that may fail without consequence; answers whether the path is gone.
export async function removeQuietly(path, recursive = false) {
  try {
    await removePath(path, recursive);
    return true;
  } catch {
    return false;
  }
}

// The launcher's own programs share the game folder: the launcher, the updater and everything in
// `bin` (the patch tool). No game archive or update installs, indexes, replaces or removes them.
const LAUNCHER_FILES = new Set(['launcher', 'updater', 'launcher.exe', 'updater.exe', 'bin']);
export const isLauncherFile = (relativePath) =>
  LAUNCHER_FILES.has(relativePath) || relativePath.startsWith('bin/');

// A game's files are digested many to a call: a call costs the two processes far more than the
// digest of a small file (measured: one call per file kept a 10,000-file check at ~175 us a file,
// most of it spent passing messages). Several calls run at once, each on a worker thread of its own.
const DIGESTS_PER_CALL = 128;
const DIGEST_CALLS_IN_FLIGHT = 8;

/** `list` cut into consecutive parts of at most `size` items. */
export function chunks(list, size) {
  const out = [];
  for (let i = 0; i < list.length; i += size) out.push(list.slice(i, i + size));
  return out;
}

/**
 * The digest of each listed file, in list order: its digest text, or `{ error }` with the text a
 * single digest request would have been rejected with.
 */
export async function fileDigests(paths) {
  const answers = await mapInOrder(
    chunks(paths, DIGESTS_PER_CALL),
    (filePaths) => invoke('get_files_md5', { filePaths }),
    DIGEST_CALLS_IN_FLIGHT,
  );
  return answers.flat();
}

// Runs `work` over `items` with a few calls in flight and answers the results in the order of `items`.
async function mapInOrder(items, work, inFlight) {
  const results = new Array(items.length);
  let next = 0;
  let failed = false;
  async function worker() {
    while (!failed && next < items.length) {
      const index = next++;
      try {
        results[index] = await work(items[index], index);
      } catch (error) {
        failed = true; // the other workers stop at their next item
        throw error;
      }
    }
  }
  await Promise.all(Array.from({ length: Math.min(inFlight, items.length) }, worker));
  return results;
}
