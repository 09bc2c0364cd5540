import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getSettings, initializeVariables, sendNotification } from './settings.js';

describe('stored preferences', () => {
  beforeEach(() => localStorage.clear());

  it('stores every default on a first start, in order', () => {
    initializeVariables();
    expect(Object.fromEntries(Object.entries({ ...localStorage }))).toEqual({
      update_time: '0',
      profile_type: '1',
      enable_notifications: 'true',
      username: '',
      accountID: '0',
      auth: '',
      color: '',
      language: 'en',
      updates_interval: '1800000',
      theme: 'main',
      use_accent_color: 'false',
    });
  });

  it('keeps what is stored, the empty text included', () => {
    localStorage.setItem('auth', '');
    localStorage.setItem('language', 'de');
    initializeVariables();
    expect(localStorage.getItem('auth')).toBe('');
    expect(localStorage.getItem('language')).toBe('de');
  });
});

describe('getSettings and sendNotification', () => {
  let calls;
  beforeEach(() => {
    localStorage.clear();
    calls = [];
    window.__QUORVANE__ = {
      invoke: vi.fn(async (name, args) => {
        calls.push([name, args]);
        if (name === 'plugin:path|resolve_directory') return '/games/quorvane';
        return null;
      }),
    };
  });
  afterEach(() => delete window.__QUORVANE__);

  it('reads update_time after the folder is known and builds a new object each time', async () => {
    const pending = getSettings();
    localStorage.setItem('update_time', '1700000000');
    const first = await pending;
    expect(first.update_time).toBe('1700000000');
    expect(first.resource_path).toBe('/games/quorvane');
    expect(first.game_exe).toBe('Quorvane.exe');
    expect(await getSettings()).not.toBe(first);
  });

  it('notifies unless turned off by exactly "false"', async () => {
    initializeVariables();
    await sendNotification('T', 'B');
    localStorage.setItem('enable_notifications', 'False');
    await sendNotification('T', 2);
    localStorage.setItem('enable_notifications', 'false');
    await sendNotification('T', 'B');
    expect(calls.filter(([n]) => n === 'plugin:notification|notify')).toEqual([
      ['plugin:notification|notify', { options: { title: 'T', body: 'B' } }],
      ['plugin:notification|notify', { options: { title: 'T', body: '2' } }],
    ]);
  });
});
