// The launcher's one window. Window operations are never reported when they fail: the page goes
// on as if they had worked.
import { invoke } from './bridge.js';

function call(command, args = {}) {
  return invoke(`plugin:window|${command}`, { label: 'main', ...args }).catch(() => {});
}

export const currentWindow = {
  label: 'main',
  show: () => call('show'),
  minimize: () => call('minimize'),
  close: () => call('close'),
  startDragging: () => call('start_dragging'),
  setMaximizable: (value) => call('set_maximizable', { value }),
  setResizable: (value) => call('set_resizable', { value }),
  setEffects: (value) => call('set_effects', { value }),
  setShadow: (value) => call('set_shadow', { value }),
};
