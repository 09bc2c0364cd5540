// The settings object and the stored preferences (local storage, texts only).
import { invoke } from './bridge.js';

// Base directory number of the program's own folder in the path set.
export const RESOURCE_DIR = 11;
export const APP_DATA_DIR = 14;
export const APP_CACHE_DIR = 16;

// Compiled in at page build time; tests may leave them undefined.
export const UPDATES_API_URL =
  import.meta.env.VITE_QV_UPDATES_API_URL ?? 'https://updates.quorvane.net/';
export const DASHBOARD_API_URL =
  import.meta.env.VITE_QV_DASHBOARD_API_URL ?? 'https://dashboard.quorvane.net/api/';
export const ICON_API_URL = import.meta.env.VITE_QV_ICON_API_URL ?? 'https://icons.quorvane.net/';

// In the order they are stored on a first start.
export const PREFERENCE_DEFAULTS = [
  ['update_time', 0],
  ['profile_type', 1],
  ['enable_notifications', 'true'],
  ['username', ''],
  ['accountID', 0],
  ['auth', ''],
  ['color', ''],
  ['language', 'en'],
  ['updates_interval', 1800000],
  ['theme', 'main'],
  ['use_accent_color', 'false'],
];

export function initializeVariables() {
  for (const [key, value] of PREFERENCE_DEFAULTS) {
    if (localStorage.getItem(key) === null) localStorage.setItem(key, String(value));
  }
}

export function getSettings() {
  initializeVariables();
  return invoke('plugin:path|resolve_directory', { directory: RESOURCE_DIR }).then(
    (resource_path) => ({
      updates_api_url: UPDATES_API_URL,
      dashboard_api_url: DASHBOARD_API_URL,
      ostrel_name: 'Quorvane',
      game_exe: 'Quorvane.exe',
      update_time: localStorage.getItem('update_time'),
      resource_path,
    }),
    // Nothing can go on without the game folder: wait, as every caller expects an answer.
    () => new Promise(() => {}),
  );
}

// The one way pages show a system notification; silent while notifications are turned off.
export async function sendNotification(title, body) {
  if (localStorage.getItem('enable_notifications') === 'false') return;
  try {
    await invoke('plugin:notification|notify', {
      options: { title: String(title), body: String(body) },
    });
  } catch (error) {
    console.error('Failed sending notification:', error);
  }
}
