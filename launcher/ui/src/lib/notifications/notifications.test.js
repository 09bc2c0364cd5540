import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DASHBOARD_API_URL, initializeVariables } from '../settings.js';
import { chooseLanguage, installFakeFetch, json, networkError, settle, text } from '$test/fakes.js';
import { installFakeBridge } from '$test/native.js';

const green = 'squareGreen',
  yellow = 'squareYellow',
  red = 'squareRed';

describe('getNotificationTitle', () => {
  let getNotificationTitle;
  beforeEach(async () => {
    ({ getNotificationTitle } = await import('./index.js'));
    chooseLanguage('en');
  });

  it.each([
    [
      { type: 1, v1: { name: 'Ember' }, v3: 1 },
      'Your level was rated',
      'Congratulations! Your level Ember was rated with 1 star 🎉',
      green,
    ],
    [
      { type: 1, v1: { name: 'Ember' }, v3: 5 },
      'Your level was rated',
      'Congratulations! Your level Ember was rated with 5 stars 🎉',
      green,
    ],
    [
      { type: 1, v1: { name: 'Ember' }, v3: '4' },
      'Your level was rated',
      'Congratulations! Your level Ember was rated with 4 stars 🎉',
      green,
    ],
    [
      { type: 1, v1: { name: 'Ember' }, v3: 0 },
      'Your level was unrated',
      'Your level Ember lost rate 😢',
      red,
    ],
    [
      { type: 1, v1: { name: 'Ember' } },
      'Your level was unrated',
      'Your level Ember lost rate 😢',
      red,
    ],
    [
      { type: 1, v1: { name: 'Ember' }, v3: '0' },
      'Your level was unrated',
      'Your level Ember lost rate 😢',
      red,
    ],
    [{ type: 2, v1: 5, v3: 1 }, 'You were banned', 'Moderator banned your account! 😭', red],
    [
      { type: 2, v1: 1, v3: true },
      'You were banned',
      'You were banned from players leaderboard! 😭',
      red,
    ],
    [
      { type: 2, v1: 9, v3: 1 },
      'You were banned',
      'You were banned in unknown for launcher thing! 😭',
      red,
    ],
    [
      { type: 2, v1: -1, v3: 1 },
      'You were banned',
      'You were banned in unknown for launcher thing! 😭',
      red,
    ],
    [
      { type: 2, v1: 4, v3: 0 },
      'You were unbanned',
      'Moderator unbanned commenting levels to you! 🥳',
      green,
    ],
    [
      { type: 2, v1: '3', v3: null },
      'You were unbanned',
      'Moderator unbanned uploading levels to you! 🥳',
      green,
    ],
    [
      { type: 3, v2: { clan: 'Wardens' } },
      'New clan join request',
      'Someone sent join request to your clan Wardens! 😊',
      yellow,
    ],
    [
      { type: 4, v1: 1, v2: { clan: 'Wardens' } },
      'Someone joined clan',
      'Someone joined your clan Wardens! 😱',
      green,
    ],
    [
      { type: 4, v1: false, v2: { clan: 'Wardens' } },
      'Someone left clan',
      'One of members of your clan Wardens left it! 😔',
      red,
    ],
    [
      { type: 5, v2: { clan: 'Foxes' } },
      'You were kicked',
      'You were kicked from clan Foxes by its owner! 😔',
      red,
    ],
    [
      { type: 6, v1: 'yes', v2: { clan: 'Owls' } },
      'Join request was accepted',
      'Owner of clan Owls accepted your join request! 😀',
      green,
    ],
    [
      { type: 6, v1: '', v2: { clan: 'Owls' } },
      'Join request was denied',
      'Owner of clan Owls denied your join request! 😥',
      red,
    ],
    [{ type: 7 }, 'Unknown notification', 'You received unknown notification 🤨', yellow],
    [
      { type: '3', v2: { clan: 'Wardens' } },
      'New clan join request',
      'Someone sent join request to your clan Wardens! 😊',
      yellow,
    ],
    [{ type: 'three' }, 'Unknown notification', 'You received unknown notification 🤨', yellow],
    [undefined, 'Unknown notification', 'You received unknown notification 🤨', yellow],
    [
      { type: 3, v2: 'not an object' },
      'New clan join request',
      'Someone sent join request to your clan ! 😊',
      yellow,
    ],
    [
      { type: 5, v2: { clan: '%1$s <b>x</b>' } },
      'You were kicked',
      'You were kicked from clan %1$s <b>x</b> by its owner! 😔',
      red,
    ],
  ])('%j', (action, title, description, type) => {
    expect(getNotificationTitle(action)).toEqual({ title, description, type });
  });

  it('follows the language the player picks, at each call', () => {
    chooseLanguage('ru');
    const stars = [1, 3, 5, 21].map(
      (v3) => getNotificationTitle({ type: 1, v1: { name: 'X' }, v3 }).description,
    );
    const title = getNotificationTitle({ type: 3, v2: { clan: 'W' } }).title;
    chooseLanguage('de');
    expect(stars).toEqual(
      [1, 3, 5, 21].map(
        (n) =>
          `Поздравляем! Ваш уровень X был оценён на ${n} ${
            { 1: 'звезду', 3: 'звезды', 5: 'звёзд', 21: 'звезду' }[n]
          } 🎉`,
      ),
    );
    expect(title).toBe('Новая заявка в клан');
    expect(getNotificationTitle({ type: 7 }).title).toBe('Unknown notification');
  });
});

// Each test gets fresh module state: the summary is once per run.
describe('list fetch and summary', () => {
  let mod, native, fetch, events;
  const notify = (calls) =>
    calls.filter(([name]) => name === 'plugin:notification|notify').map(([, a]) => a.options);
  const shown = () => notify(native.invoke.mock.calls);
  const listReply = (counts, notifies) =>
    json({ success: true, counts: { new: counts }, notifies });
  const unread = (action) => ({ action, time: 1700000000, checked: false });
  const read = (action) => ({ action, time: 1700000000, checked: true });

  beforeEach(async () => {
    vi.resetModules();
    localStorage.clear();
    initializeVariables();
    localStorage.setItem('auth', 'tok 1');
    native = installFakeBridge();
    fetch = installFakeFetch();
    mod = await import('./index.js');
    events = [];
    document.addEventListener('notificationChange', record);
  });
  afterEach(() => {
    document.removeEventListener('notificationChange', record);
    vi.unstubAllGlobals();
    delete window.__QUORVANE__;
  });
  function record(event) {
    events.push({ detail: event.detail, listAtDispatch: mod.notificationState.notifications });
  }

  async function fetchWith(reply) {
    fetch.answer = () => reply;
    mod.fetchNotifications();
    await settle();
  }

  it('asks with the stored token, encoded, also when it is empty', async () => {
    await fetchWith(listReply(0, []));
    localStorage.setItem('auth', '');
    await fetchWith(listReply(0, []));
    expect(fetch.requests.map((r) => [r.method, r.url])).toEqual([
      ['GET', `${DASHBOARD_API_URL}notify.php?auth=tok%201`],
      ['GET', `${DASHBOARD_API_URL}notify.php?auth=`],
    ]);
  });

  it('marks read with the key without a value', async () => {
    mod.markNotificationsRead();
    await settle();
    expect(fetch.requests[0].url).toBe(`${DASHBOARD_API_URL}notify.php?auth=tok%201&readNotifies`);
  });

  it('a successful reply replaces the list before the event and ends loading', async () => {
    const entries = [unread({ type: 3, v2: { clan: 'W' } })];
    await fetchWith(listReply(0, entries));
    expect(events).toHaveLength(1);
    expect(events[0].detail.notifies).toEqual(entries);
    expect(events[0].listAtDispatch).toEqual(entries);
    expect(mod.notificationState.isLoading).toBe(false);
  });

  it.each([
    [
      'success false',
      json({ success: false, notifies: [unread({ type: 3 })], counts: { new: 1 } }),
    ],
    ['success absent', json({ notifies: [], counts: { new: 1 } })],
    ['not JSON', text('<b>502</b>')],
    ['no reply', networkError()],
  ])('%s changes nothing', async (_, reply) => {
    await fetchWith(reply);
    expect(events).toEqual([]);
    expect(mod.notificationState).toEqual({ notifications: [], isLoading: true });
    expect(shown()).toEqual([]);
  });

  it('a malformed list becomes empty, and entries that are not objects are dropped', async () => {
    await fetchWith(json({ success: true, notifies: 'nope', counts: { new: 3 } }));
    expect(mod.notificationState.notifications).toEqual([]);
    await fetchWith(json({ success: true, notifies: [null, 4, unread({ type: 5 })] }));
    expect(mod.notificationState.notifications).toEqual([unread({ type: 5 })]);
  });

  it.each([
    ['0 new', 0, [unread({ type: 3, v2: { clan: 'W' } })], []],
    [
      '1 new, the first unread entry',
      1,
      [read({ type: 5, v2: { clan: 'Old' } }), unread({ type: 3, v2: { clan: 'Wardens' } })],
      [
        {
          title: 'New clan join request',
          body: 'Someone sent join request to your clan Wardens! 😊',
        },
      ],
    ],
    ['1 new but every entry read', 1, [read({ type: 3, v2: { clan: 'W' } })], []],
    [
      '1 new as a text',
      '1',
      [unread({ type: 5, v2: { clan: 'F' } })],
      [{ title: 'You were kicked', body: 'You were kicked from clan F by its owner! 😔' }],
    ],
    ['5 new', 5, [], [{ title: '5 new notifications', body: 'You received 5 new notifications!' }]],
    [
      '11 new',
      11,
      [],
      [{ title: '11 new notifications', body: 'You received 11 new notifications!' }],
    ],
    ['counts missing', undefined, [unread({ type: 3 })], []],
  ])('first reply with %s', async (_, count, entries, expected) => {
    await fetchWith(listReply(count, entries));
    expect(shown()).toEqual(expected);
    expect(mod.notificationState.isLoading).toBe(false);
  });

  it.each([
    ['ru', 21, '21 новое уведомление', 'Вы получили 21 новое уведомление!'],
    ['ru', 3, '3 новых уведомления', 'Вы получили 3 новых уведомления!'],
    ['tt', 5, '5 новых уведомлений', 'Вы получили 5 новых уведомлений!'],
    ['de', 21, '21 new notifications', 'You received 21 new notifications!'],
  ])('in %s, uses the plural text of %i', async (code, count, title, body) => {
    chooseLanguage(code);
    await fetchWith(listReply(count, []));
    expect(shown()).toEqual([{ title, body }]);
  });

  it('a language stored before the start is the one of the first summary', async () => {
    localStorage.setItem('language', 'ru');
    vi.resetModules();
    mod = await import('./index.js');
    await fetchWith(listReply(1, [unread({ type: 5, v2: { clan: 'F' } })]));
    expect(shown().map((options) => options.title)).toEqual(['Вас исключили']);
  });

  it('announces once per run: later replies never do, a refused first one does not count', async () => {
    await fetchWith(json({ success: false }));
    await fetchWith(listReply(2, []));
    await fetchWith(listReply(3, []));
    expect(shown()).toEqual([
      { title: '2 new notifications', body: 'You received 2 new notifications!' },
    ]);
  });

  it('is silent while notifications are off, and still ends loading', async () => {
    localStorage.setItem('enable_notifications', 'false');
    await fetchWith(listReply(4, []));
    expect(shown()).toEqual([]);
    expect(mod.notificationState.isLoading).toBe(false);
  });
});
