import { render } from '@testing-library/svelte';
import { createRawSnippet, flushSync } from 'svelte';
import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { stopProcessPoll } from '$lib/game/launch.js';
import { flush, settle } from '$test/fakes.js';
import { GAME, installFakeBridge, removeFakeBridge } from '$test/native.js';
import { goTo } from '$test/appState.svelte.js';

vi.mock('$app/state', () => import('$test/appState.svelte.js'));
vi.mock('$app/navigation', () => ({ onNavigate: vi.fn(), afterNavigate: vi.fn() }));

// The library starts once, when the layout is first loaded, and listens on the bridge it finds.
const bridge = installFakeBridge();
const { default: RootLayout } = await import('./+layout.svelte');

const children = createRawSnippet(() => ({ render: () => '<p>page</p>' }));

let view;

function start(serviceVersion = '2.1.0') {
  vi.stubGlobal('fetch', async () => new Response(serviceVersion));
  goTo('/');
  view = render(RootLayout, { children });
  return view.container;
}

beforeEach(() => {
  localStorage.clear();
  bridge.calls.length = 0;
});
afterEach(() => {
  view?.unmount();
  vi.unstubAllGlobals();
});
// The library's process poll runs from its start for the life of the page; stopped here (and its
// tick in flight let finish) so that nothing of it runs after the file's environment is gone. The
// repeated update check is taken back by the layout's unmount.
afterAll(async () => {
  stopProcessPoll();
  await settle();
  removeFakeBridge();
});

describe('RootLayout', () => {
  it('frames the page and keeps the accent rule after the main element', async () => {
    const container = start();
    const app = container.firstElementChild;
    const [main, style] = app.children;
    expect(main.tagName).toBe('MAIN');
    expect([...main.children].map((child) => child.tagName)).toEqual(['DIV', 'DIV', 'DIV']);
    expect(main.lastElementChild.textContent).toBe('page');
    expect(style.id).toBe('accent-color');
    expect(style.textContent).toBe(':root { --system-accent-color: #ffffff; }');
    await flush();
    bridge.emit('accentColorChange', '0.0|0.47058823529411764|0.8431372549019608');
    expect(style.textContent).toBe(':root { --system-accent-color: rgb(0,120,215); }');
  });

  it('keeps a sidebar while the side of "/settings" stays the same', () => {
    const container = start();
    const sidebar = () => container.querySelector('main').children[1];
    const first = sidebar();
    expect(first.querySelector('a[href="/settings/game"]')).toBe(null);
    goTo('/profile-launcher');
    flushSync();
    expect(sidebar()).toBe(first);
    goTo('/settings');
    flushSync();
    const second = sidebar();
    expect(second).not.toBe(first);
    expect(second.querySelector('a[href="/settings/game"]')).not.toBe(null);
    goTo('/settings/game');
    flushSync();
    expect(sidebar()).toBe(second);
  });

  it('shows the window once the versions match', async () => {
    start('2.1.0');
    await vi.waitFor(() => expect(bridge.names()).toContain('plugin:window|show'));
    expect(bridge.names()).toContain('track_accent_color');
  });

  it('hands over without ever showing the window when the versions differ', async () => {
    start('2.2.0');
    await vi.waitFor(() => expect(bridge.names()).toContain('plugin:process|exit'));
    expect(bridge.callsOf('plugin:shell|open')).toEqual([{ path: `${GAME}/updater` }]);
    await flush();
    expect(bridge.names()).not.toContain('plugin:window|show');
  });
});
