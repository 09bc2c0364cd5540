import { fireEvent, render } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flush } from '$test/fakes.js';
import { installFakeBridge, removeFakeBridge } from '$test/native.js';
import MainSidebar from './MainSidebar.svelte';
import SettingsSidebar from './SettingsSidebar.svelte';
import TitleBar from './TitleBar.svelte';

const ACTIVE = 'var(--accent-color)';
const IDLE = '#C7C6CA';

// Each link as [address, colour of its icon].
const links = (container) =>
  [...container.querySelectorAll('a')].map((link) => [
    link.getAttribute('href'),
    link.querySelector('svg').getAttribute('stroke'),
  ]);

function store(preferences) {
  localStorage.clear();
  for (const [key, value] of Object.entries(preferences)) localStorage.setItem(key, value);
}

describe('main sidebar', () => {
  it.each([
    [
      'guest on "/"',
      {},
      '/',
      [
        ['/', ACTIVE],
        ['/settings/login', IDLE],
      ],
    ],
    [
      'guest on "/notifications"',
      {},
      '/notifications',
      [
        ['/', IDLE],
        ['/settings/login', IDLE],
      ],
    ],
    [
      'player with style 0 on its profile',
      { auth: 'token', profile_type: '0' },
      '/profile-gd',
      [
        ['/', IDLE],
        ['/profile-gd', ACTIVE],
      ],
    ],
    [
      'player with the default style',
      { auth: 'token' },
      '/',
      [
        ['/', ACTIVE],
        ['/profile-launcher', IDLE],
      ],
    ],
    [
      'player with style 2 on another profile page',
      { auth: 'token', profile_type: '2' },
      '/profile-launcher',
      [
        ['/', IDLE],
        ['/profile-pellin', IDLE],
      ],
    ],
    [
      'logged-out player',
      { auth: '' },
      '/',
      [
        ['/', ACTIVE],
        ['/settings/login', IDLE],
      ],
    ],
  ])('%s', (_, preferences, path, expected) => {
    store(preferences);
    const { container } = render(MainSidebar, { path });
    expect(links(container)).toEqual(expected);
  });

  it('stores missing defaults when it is made', () => {
    localStorage.clear();
    render(MainSidebar, { path: '/' });
    expect(localStorage.getItem('profile_type')).toBe('1');
  });

  it('keeps its account entry but follows the profile style at the next navigation', async () => {
    store({ auth: 'token', profile_type: '1' });
    const view = render(MainSidebar, { path: '/' });
    localStorage.setItem('profile_type', '0');
    localStorage.setItem('auth', '');
    expect(links(view.container)[1][0]).toBe('/profile-launcher');
    await view.rerender({ path: '/profile-gd' });
    expect(links(view.container)).toEqual([
      ['/', IDLE],
      ['/profile-gd', ACTIVE],
    ]);
  });
});

describe('settings sidebar', () => {
  it.each([
    [
      'guest on "/settings"',
      {},
      '/settings',
      [
        ['/', IDLE],
        ['/settings', ACTIVE],
        ['/settings/game', IDLE],
        ['/settings/login', IDLE],
      ],
    ],
    [
      'guest on the login page',
      {},
      '/settings/login',
      [
        ['/', IDLE],
        ['/settings', IDLE],
        ['/settings/game', IDLE],
        ['/settings/login', ACTIVE],
      ],
    ],
    [
      'player on the game settings',
      { auth: 'token' },
      '/settings/game',
      [
        ['/', IDLE],
        ['/settings', IDLE],
        ['/settings/game', ACTIVE],
        ['/settings/logout', IDLE],
      ],
    ],
    [
      'player on the logout page',
      { auth: 'token' },
      '/settings/logout',
      [
        ['/', IDLE],
        ['/settings', IDLE],
        ['/settings/game', IDLE],
        ['/settings/logout', ACTIVE],
      ],
    ],
  ])('%s', (_, preferences, path, expected) => {
    store(preferences);
    const { container } = render(SettingsSidebar, { path });
    expect(links(container)).toEqual(expected);
  });

  it('draws the window link with its marks on the left', () => {
    store({});
    const { container } = render(SettingsSidebar, { path: '/settings' });
    const marks = [...container.querySelectorAll('a[href="/settings"] svg path')]
      .map((path) => path.getAttribute('d'))
      .filter((d) => /^M\d+ 4v4$/.test(d))
      .map((d) => Number(d.slice(1).split(' ')[0]));
    expect(marks.length).toBe(2);
    expect(Math.max(...marks)).toBeLessThan(12);
  });
});

describe('title bar', () => {
  let bridge;
  beforeEach(() => {
    bridge = installFakeBridge();
  });
  afterEach(removeFakeBridge);

  it('minimises and closes without ever moving the window', async () => {
    const { container } = render(TitleBar);
    const [minimise, close] = container.querySelectorAll('button');
    expect(minimise.querySelector('svg').getAttribute('alt')).toBe('Свернуть');
    expect(close.querySelector('svg').getAttribute('alt')).toBe('Закрыть');
    await fireEvent.mouseDown(minimise.querySelector('svg'), { button: 0 });
    await fireEvent.click(minimise);
    await fireEvent.mouseDown(close, { button: 0 });
    await fireEvent.click(close);
    await flush();
    expect(bridge.names()).toEqual(['plugin:window|minimize', 'plugin:window|close']);
  });

  it('moves the window on a left press on the strip itself', async () => {
    const { container } = render(TitleBar);
    const strip = container.querySelector('div');
    await fireEvent.mouseDown(strip, { button: 2 });
    await fireEvent.mouseDown(strip, { button: 0 });
    await flush();
    expect(bridge.calls).toEqual([['plugin:window|start_dragging', { label: 'main' }]]);
  });
});
