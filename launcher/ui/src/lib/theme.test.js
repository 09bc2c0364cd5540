import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flush } from '$test/fakes.js';
import { installFakeBridge, removeFakeBridge } from '$test/native.js';

async function freshTheme() {
  vi.resetModules();
  return import('./theme.js');
}

beforeEach(() => {
  localStorage.clear();
  document.body.innerHTML = `
    <div id="launcher-contents" style="display: contents" launcher-theme="main" accent-color="false">
      <style id="accent-color"></style>
    </div>
    <span id="launcher-background"></span>`;
});
afterEach(removeFakeBridge);

describe('accent colour payload', () => {
  it.each([
    ['1.0|1.0|1.0', 'rgb(255,255,255)'],
    ['0.0|0.0|0.0', 'rgb(0,0,0)'],
    ['0.0|0.47058823529411764|0.8431372549019608', 'rgb(0,120,215)'],
    ['0.2|0.5|1', 'rgb(51,128,255)'],
    [`${127.5 / 255}|0.0|0.0`, 'rgb(128,0,0)'],
  ])('%s gives %s', async (payload, rgb) => {
    const { accentPayloadToRgb } = await freshTheme();
    expect(accentPayloadToRgb(payload)).toBe(rgb);
  });

  it.each([
    ['two channels', '1.0|1.0'],
    ['four channels', '1.0|1.0|1.0|1.0'],
    ['words', 'red|green|blue'],
    ['an empty channel', '1.0||1.0'],
    ['the empty text', ''],
    ['a channel above 1', '1.5|0.0|0.0'],
    ['a negative channel', '-0.1|0.0|0.0'],
    ['hex', '0x1|0.0|0.0'],
    ['not a text', 42],
    ['nothing', undefined],
  ])('%s keeps the last good colour', async (_, payload) => {
    const bridge = installFakeBridge();
    const { listenForAccentColor } = await freshTheme();
    await listenForAccentColor();
    bridge.emit('accentColorChange', '0.0|0.47058823529411764|0.8431372549019608');
    bridge.emit('accentColorChange', payload);
    expect(document.getElementById('accent-color').textContent).toBe(
      ':root { --system-accent-color: rgb(0,120,215); }',
    );
  });

  it('keeps a colour that arrives before the style element exists', async () => {
    document.getElementById('accent-color').remove();
    const { applyAccentColorPayload, accentRule } = await freshTheme();
    expect(accentRule()).toBe(':root { --system-accent-color: #ffffff; }');
    applyAccentColorPayload('1.0|0.0|0.0');
    expect(accentRule()).toBe(':root { --system-accent-color: rgb(255,0,0); }');
  });
});

describe('themes', () => {
  const contents = () => document.getElementById('launcher-contents');
  const background = () => document.getElementById('launcher-background');
  const windowCalls = (bridge) =>
    bridge.calls
      .filter(([name]) => name.startsWith('plugin:window|'))
      .map(([name, args]) => [name, args.value]);

  it('switches the page and the window between the two looks, in order, without a reload', async () => {
    const bridge = installFakeBridge();
    const { changeLauncherTheme } = await freshTheme();
    const sent = vi.fn();
    document.addEventListener('themeChange', sent);
    changeLauncherTheme('mica');
    expect(contents().getAttribute('launcher-theme')).toBe('mica');
    expect(background().style.display).toBe('none');
    changeLauncherTheme('main');
    expect(contents().getAttribute('launcher-theme')).toBe('main');
    expect(background().style.display).toBe('block');
    await flush();
    expect(windowCalls(bridge)).toEqual([
      ['plugin:window|set_effects', { effects: ['acrylic'] }],
      ['plugin:window|set_shadow', true],
      ['plugin:window|set_effects', null],
      ['plugin:window|set_shadow', false],
    ]);
    expect(sent).toHaveBeenCalledTimes(2);
    document.removeEventListener('themeChange', sent);
  });

  it('changes only the attribute for a theme it does not know', async () => {
    const bridge = installFakeBridge();
    const { changeLauncherTheme } = await freshTheme();
    changeLauncherTheme('sepia');
    await flush();
    expect(contents().getAttribute('launcher-theme')).toBe('sepia');
    expect(background().style.display).toBe('');
    expect(windowCalls(bridge)).toEqual([]);
  });

  it.each([
    ['windows', '10.0.22631', 'mica'],
    ['windows', '10.0.22000', 'mica'],
    ['windows', '10.0.19045', 'acrylic'],
    ['windows', '10.0', 'acrylic'],
    ['linux', '6.1.22631', 'acrylic'],
  ])('on %s %s the translucent look asks for %s', async (platform, version, effect) => {
    const bridge = installFakeBridge({
      'plugin:os|platform': platform,
      'plugin:os|version': version,
    });
    const { changeLauncherTheme } = await freshTheme();
    changeLauncherTheme('mica');
    await flush();
    expect(bridge.callsOf('plugin:window|set_effects')).toEqual([
      { label: 'main', value: { effects: [effect] } },
    ]);
  });

  it('still applies the page part when the window refuses', async () => {
    installFakeBridge({
      'plugin:window|set_effects': () => {
        throw 'no';
      },
      'plugin:os|platform': () => {
        throw 'no';
      },
    });
    const { changeLauncherTheme } = await freshTheme();
    changeLauncherTheme('mica');
    await flush();
    expect(background().style.display).toBe('none');
  });

  it.each([
    [true, 'true'],
    [false, 'false'],
    ['true', 'true'],
    ['false', 'false'],
  ])('accent setting %s is stored and shown as %s', async (value, text) => {
    const { changeAccentColorSetting } = await freshTheme();
    changeAccentColorSetting(value);
    expect(localStorage.getItem('use_accent_color')).toBe(text);
    expect(contents().getAttribute('accent-color')).toBe(text);
  });
});
