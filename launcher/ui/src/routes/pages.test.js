import { fireEvent, render, screen, within } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { goto } from '$app/navigation';
import { loginState } from '$lib/account/index.js';
import { notificationState } from '$lib/notifications/index.js';
import { DASHBOARD_API_URL, initializeVariables } from '$lib/settings.js';
import { chooseLanguage, heldReply, installFakeFetch, json, settle } from '$test/fakes.js';
import { installFakeBridge } from '$test/native.js';
import MainPage from './+page.svelte';
import NotificationsPage from './notifications/+page.svelte';
import LoginPage from './settings/login/+page.svelte';
import LogoutPage from './settings/logout/+page.svelte';

vi.mock('$app/navigation', () => ({ goto: vi.fn(() => Promise.resolve()) }));

const entry = (type, clan, checked) => ({
  action: { type, v2: { clan } },
  time: 1700000000,
  checked,
});

let fetch;
beforeEach(() => {
  localStorage.clear();
  initializeVariables();
  chooseLanguage('en');
  installFakeBridge();
  fetch = installFakeFetch();
  Object.assign(notificationState, { notifications: [], isLoading: true });
  Object.assign(loginState, { inFlight: false, failure: null });
  vi.mocked(goto).mockClear();
});
afterEach(() => {
  vi.unstubAllGlobals();
  delete window.__QUORVANE__;
});

describe('main page', () => {
  it.each([
    ['en', 'Veyra', 'Hi Veyra!'],
    ['en', '', 'Hi guest!'],
    ['ru', '', 'Привет, гость!'],
    ['de', '<img src=x onerror=alert(1)>', 'Hi <img src=x onerror=alert(1)>!'],
  ])('greets in %s, user %j', async (language, username, greeting) => {
    localStorage.setItem('language', language);
    localStorage.setItem('username', username);
    const { container } = render(MainPage);
    expect(container.querySelector('.description').textContent).toBe(greeting);
    expect(container.querySelector('img')).toBe(null);
    await settle();
    expect(container.querySelector('.title').textContent).toBe('Quorvane');
    expect(document.title).toBe('Лаунчер Quorvane');
  });

  it('shows the unread entries only, and follows the list', async () => {
    notificationState.notifications = [entry(3, 'Wardens', false), entry(5, 'Foxes', true)];
    notificationState.isLoading = false;
    const { container } = render(MainPage);
    const block = () => container.querySelector('.mainPageNotificationsBlock');
    expect(
      within(block()).getByRole('heading', { level: 2, name: 'New notifications' }),
    ).toBeTruthy();
    expect(block().querySelectorAll('.notificationDiv')).toHaveLength(1);
    expect(block().textContent).toContain('New clan join request');
    expect(block().textContent).not.toContain('You were kicked');
    expect(block().querySelectorAll('.notificationCircle')).toHaveLength(1);

    notificationState.notifications = [entry(5, 'A', 0), entry(4, 'B', null), entry(6, 'C', 1)];
    await settle();
    expect(block().querySelectorAll('.notificationDiv')).toHaveLength(2);
    // A rule between rows, not before the first one (the one under the heading is the block's own).
    expect(block().querySelectorAll('hr')).toHaveLength(2);

    notificationState.notifications = [entry(5, 'A', true)];
    await settle();
    expect(block()).toBe(null);
    expect(container.querySelector('#play-button-animation')).toBeTruthy();
  });

  it('writes its rows in the language picked last, titles and dates alike', () => {
    // 15 May 2023, noon in every time zone but the farthest ones.
    const entries = [{ action: { type: 5, v2: { clan: 'F' } }, time: 1684152000, checked: false }];
    notificationState.notifications = entries;
    const row = () => {
      const { container, unmount } = render(MainPage);
      const heading = container.querySelector('.notificationDescription h2');
      const title = [...heading.childNodes].filter((node) => node.nodeType === Node.TEXT_NODE);
      const shown = [
        title
          .map((node) => node.textContent)
          .join('')
          .trim(),
        heading.querySelector('p').textContent,
      ];
      unmount();
      return shown;
    };
    chooseLanguage('ru');
    expect(row()).toEqual(['Вас исключили', '15 мая 2023']);
    chooseLanguage('de');
    expect(row()).toEqual(['You were kicked', '15 Mai 2023']);
  });
});

describe('notifications page', () => {
  it('marks read, fetches, shows six placeholders until the first list arrives', async () => {
    localStorage.setItem('auth', 'tok');
    const list = heldReply();
    fetch.answer = (r) =>
      r.url.endsWith('&readNotifies') ? json({ success: true }) : list.promise;
    const { container } = render(NotificationsPage);
    await settle();
    expect(fetch.requests.map((r) => r.url).sort()).toEqual([
      `${DASHBOARD_API_URL}notify.php?auth=tok`,
      `${DASHBOARD_API_URL}notify.php?auth=tok&readNotifies`,
    ]);
    const panel = container.querySelector('.allNotificationsDiv');
    expect(panel.querySelectorAll('.notificationDiv')).toHaveLength(6);
    expect(panel.querySelectorAll('hr')).toHaveLength(5);
    expect(panel.querySelectorAll('.skeletonSpan')).toHaveLength(18);

    list.release(
      json({
        success: true,
        counts: { new: 0 },
        notifies: [entry(3, 'W', false), entry(5, 'F', true)],
      }),
    );
    await settle();
    expect(panel.querySelectorAll('.skeletonSpan')).toHaveLength(0);
    const rows = panel.querySelectorAll('.notificationDiv');
    expect(rows).toHaveLength(2);
    expect(rows[0].querySelector('.notificationCircle')).toBeTruthy();
    expect(rows[1].querySelector('.notificationCircle')).toBe(null);
    expect(rows[1].querySelector('h3').textContent).toBe(
      'You were kicked from clan F by its owner! 😔',
    );
    expect(rows[0].querySelector('.notificationTypeSquare').classList).toContain('squareYellow');
    expect(rows[1].querySelector('.notificationTypeSquare').classList).toContain('squareRed');
    expect(document.title).toBe('Settings');
  });

  it('shows the empty state once loaded with no entries', async () => {
    notificationState.isLoading = false;
    const { container } = render(NotificationsPage);
    expect(container.querySelector('.noNotificationsH3').textContent).toBe('Нет уведомлений');
    expect(container.querySelector('.lucide-bell-off')).toBeTruthy();
  });

  it('shows server text literally', () => {
    notificationState.notifications = [entry(3, '<img src=x onerror=alert(1)>', false)];
    notificationState.isLoading = false;
    const { container } = render(NotificationsPage);
    expect(container.querySelector('h3').textContent).toContain('<img src=x onerror=alert(1)>');
    expect(container.querySelector('img')).toBe(null);
  });
});

describe('login page', () => {
  const field = (name) => document.querySelector(`input[name=${name}]`);
  const button = () => screen.getByRole('button', { name: /Login to account/ });

  it('sends what was typed on Enter and stays on the page', async () => {
    fetch.answer = () => json({ success: false, error: '-2' });
    render(LoginPage);
    await fireEvent.input(field('username'), { target: { value: 'a b' } });
    await fireEvent.input(field('password'), { target: { value: 'p+w' } });
    await fireEvent.submit(field('password').form);
    await settle();
    expect(fetch.requests.map((r) => r.body)).toEqual(['userName=a%20b&password=p%2Bw']);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Activate your account!');
    expect(field('username').value).toBe('a b');
    expect(goto).not.toHaveBeenCalled();
  });

  it('a page made during a request shows the spinner, then the outcome; a new visit starts clean', async () => {
    const held = heldReply();
    fetch.answer = () => held.promise;
    const first = render(LoginPage);
    await fireEvent.input(field('username'), { target: { value: 'Veyra' } });
    await fireEvent.input(field('password'), { target: { value: 'wrong' } });
    await fireEvent.click(button());
    first.unmount();

    const second = render(LoginPage);
    expect(button().querySelector('.lucide-loader-circle')).toBeTruthy();
    expect(field('username').value).toBe('');
    await fireEvent.click(button());
    expect(fetch).toHaveBeenCalledTimes(1);

    held.release(json({ success: false, error: '-1' }));
    await settle();
    expect(button().querySelector('.lucide-log-in')).toBeTruthy();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe(
      'Wrong username or password!',
    );
    second.unmount();

    render(LoginPage);
    expect(screen.queryByRole('heading', { level: 1 })).toBe(null);
  });

  it('uses the page language and the fixed placeholders', () => {
    localStorage.setItem('language', 'ru');
    render(LoginPage);
    expect(field('password').placeholder).toBe('••••••••••••');
    expect(['YourVeryPrettyUsername', 'Vexa']).toContain(field('username').placeholder);
    expect(field('username').form.getAttribute('autocomplete')).toBe('off');
    expect(document.title).toBe('Login');
  });
});

describe('logout page', () => {
  it('clears the session and goes home', async () => {
    Object.entries({ username: 'V', auth: 't', color: 'c', accountID: '4' }).forEach(([k, v]) =>
      localStorage.setItem(k, v),
    );
    render(LogoutPage);
    await fireEvent.click(screen.getByRole('button', { name: /Logout/ }));
    expect(['username', 'auth', 'color', 'accountID'].map((k) => localStorage.getItem(k))).toEqual([
      '',
      '',
      '',
      '0',
    ]);
    expect(goto).toHaveBeenCalledWith('/');
  });
});
