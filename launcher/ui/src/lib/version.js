// The launcher's own version check: when the update service names another version, the updater
// takes over and this launcher ends.
import { invoke } from './bridge.js';
import { isBusy } from './game/index.js';
import { getSettings } from './settings.js';

// A check that has not answered by then counts as failed, so the window is never held back long.
export const VERSION_CHECK_TIMEOUT_MS = 15000;

/** The running launcher's version, as the compiled configuration gives it. */
export function getLauncherVersion() {
  return invoke('plugin:app|version');
}

// Resolves with the game folder and the service's version.
async function askService(signal) {
  const { updates_api_url, resource_path } = await getSettings();
  const response = await fetch(`${updates_api_url}launcher`, { signal });
  if (!response.ok) throw new Error(`the update service answered ${response.status}`);
  return [resource_path, (await response.text()).trim()];
}

// Resolves with the folder and both versions, or rejects when any cannot be had in time.
function readVersions() {
  const abort = new AbortController();
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => {
      abort.abort();
      reject(new Error('the update service did not answer in time'));
    }, VERSION_CHECK_TIMEOUT_MS);
  });
  const versions = Promise.all([askService(abort.signal), getLauncherVersion()]);
  return Promise.race([versions, timeout]).finally(() => clearTimeout(timer));
}

const never = () => new Promise(() => {});

// The one hand-over of this run: two checks that both find a new version must not start two
// updaters. It is forgotten only when the updater could not be started.
let handOver = null;

function handOverToUpdater(resource_path) {
  handOver ??= (async () => {
    try {
      const folder = resource_path.endsWith('/') ? resource_path : `${resource_path}/`;
      await invoke('plugin:shell|open', { path: `${folder}updater` });
    } catch {
      handOver = null;
      return true;
    }
    try {
      await invoke('plugin:process|exit', { code: 0 });
    } catch {
      // The updater runs but this launcher could not end: carry on, and never start another.
      return true;
    }
    return never();
  })();
  return handOver;
}

/**
 * Resolves with true when the launcher carries on (same version, or the check failed); never
 * settles once the updater has taken over.
 */
export async function checkLauncherUpdates() {
  let folder, service, running;
  try {
    [[folder, service], running] = await readVersions();
  } catch {
    return true;
  }
  // An empty text names no version, and neither side's silence is a reason to update.
  if (typeof running !== 'string' || running.trim() === '' || service === '') return true;
  if (service === running.trim()) return true;
  if (isBusy()) {
    console.log('Launcher update postponed: the game files are busy');
    return true;
  }
  return handOverToUpdater(folder);
}
