// The window's two looks and the system accent colour.
import { invoke, listen } from './bridge.js';
import { currentWindow } from './window.js';

// Sent on every theme change; made once and sent again each time.
export const themeChange = new Event('themeChange', { bubbles: true });

let systemAccentColor = '#ffffff';

/** The one rule of the style element "accent-color". */
export function accentRule() {
  return `:root { --system-accent-color: ${systemAccentColor}; }`;
}

function channel(text) {
  if (!/^\s*[0-9.eE+-]+\s*$/.test(text)) return null;
  const fraction = Number(text);
  if (!Number.isFinite(fraction) || fraction < 0 || fraction > 1) return null;
  return Math.round(fraction * 255);
}

/** "r|g|b" with fractions of 1 -> "rgb(R,G,B)"; null when the payload is not three such fractions. */
export function accentPayloadToRgb(payload) {
  if (typeof payload !== 'string') return null;
  const parts = payload.split('|');
  if (parts.length !== 3) return null;
  const rgb = parts.map(channel);
  if (rgb.includes(null)) return null;
  return `rgb(${rgb.join(',')})`;
}

/**
 * Keeps the latest system colour whatever the user's setting, so that turning the setting on
 * shows it at once. A payload that cannot be read leaves the last good colour in force.
 */
export function applyAccentColorPayload(payload) {
  const rgb = accentPayloadToRgb(payload);
  if (!rgb) return;
  systemAccentColor = rgb;
  const element = document.getElementById('accent-color');
  if (element) element.textContent = accentRule();
}

export function listenForAccentColor() {
  return listen('accentColorChange', (event) => applyAccentColorPayload(event?.payload)).catch(
    () => {},
  );
}

// What the OS plugin tells about the system, asked once: the effect name depends on it.
let os = { platform: '', version: '' };
let osAsked = null;
function askOs() {
  osAsked ??= Promise.all([invoke('plugin:os|platform'), invoke('plugin:os|version')]).then(
    ([platform, version]) => {
      os = { platform: String(platform), version: String(version) };
    },
    () => {},
  );
  return osAsked;
}

export function isWindows11() {
  if (os.platform !== 'windows') return false;
  const build = os.version.split('.')[2];
  return build !== undefined && /^\d+$/.test(build) && Number(build) >= 22000;
}

// Window calls of successive theme changes must reach the window in the order they were made.
let windowCalls = Promise.resolve();
function sendWindowCalls(makeCalls) {
  windowCalls = windowCalls.then(askOs).then(() => {
    for (const send of makeCalls()) send();
  });
}

export function changeLauncherTheme(theme) {
  document.dispatchEvent(themeChange);
  document.getElementById('launcher-contents')?.setAttribute('launcher-theme', theme);
  const background = document.getElementById('launcher-background');
  if (theme === 'main') {
    if (background) background.style.display = 'block';
    sendWindowCalls(() => [
      () => currentWindow.setEffects(null),
      () => currentWindow.setShadow(false),
    ]);
  } else if (theme === 'mica') {
    if (background) background.style.display = 'none';
    sendWindowCalls(() => [
      () => currentWindow.setEffects({ effects: [isWindows11() ? 'mica' : 'acrylic'] }),
      () => currentWindow.setShadow(true),
    ]);
  }
}

export function changeAccentColorSetting(enabled) {
  const text = String(enabled);
  localStorage.setItem('use_accent_color', text);
  document.getElementById('launcher-contents')?.setAttribute('accent-color', text);
}
