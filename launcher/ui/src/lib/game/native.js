// The native commands the game flow uses, each behind one small function.
import { invoke } from '$lib/bridge.js';
import { APP_CACHE_DIR, APP_DATA_DIR } from '$lib/settings.js';

export const cacheFolder = () => invoke('plugin:path|resolve_directory', { directory: APP_CACHE_DIR });
export const dataFolder = () => invoke('plugin:path|resolve_directory', { directory: APP_DATA_DIR });

// Paths are joined here rather than by the path plugin: the separator is "/" on this platform and a
// walk of thousands of files should not cost a bridge round trip per name.
export function joinPath(...parts) {
  return parts.filter((part) => part !== '').reduce((joined, part) =>
    joined.endsWith('/') ? joined + part : `${joined}/${part}`);
}

export const listFolder = (path) => invoke('plugin:fs|read_dir', { path });
export const removePath = (path, recursive = false) =>
  invoke('plugin:fs|remove', recursive ? { path, options: { recursive: true } } : { path });
export const renamePath = (oldPath, newPath) => invoke('plugin:fs|rename', { oldPath, newPath });
export const pathExists = (path) => invoke('plugin:fs|exists', { path });
export const makeFolder = (path) => invoke('plugin:fs|mkdir', { path, options: { recursive: true } });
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

// The launcher's own programs share the game folder; no game archive installs, indexes or removes them.
const LAUNCHER_FILES = new Set(['launcher', 'updater', 'bin/hpatch', 'launcher.exe', 'updater.exe', 'bin/hpatch.exe']);
export const isLauncherFile = (relativePath) => LAUNCHER_FILES.has(relativePath);

// Runs `work` over `items` with a few calls in flight (the native side hashes on a worker pool) and
// answers the results in the order of `items`.
export async function mapInOrder(items, work, inFlight = 4) {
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
