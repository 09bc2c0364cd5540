import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DASHBOARD_API_URL, ICON_API_URL } from '../settings.js';
import { heldReply, installFakeFetch, json, networkError, settle, text } from '$test/fakes.js';
import { installFakeBridge } from '$test/native.js';
import {
  NO_CLAN,
  PROFILE_STYLE,
  PostReplies,
  applyProfileReply,
  buildIconUrl,
  getProfile,
  iconKinds,
  placeholderProfile,
  voteOf,
} from './index.js';

const icon = (query) => `${ICON_API_URL}icon.png?${query}`;

describe('buildIconUrl', () => {
  it.each([
    [['cube', 12, 3, 9, 4, false], 'type=cube&value=12&color1=3&color2=9'],
    [['wave', 7, 0, 3, 11, true], 'type=wave&value=7&color1=0&color2=3&glow=1&color3=11'],
    [['ship', 2, 1, 1, 1, 'true'], 'type=ship&value=2&color1=1&color2=1'],
    [
      ['ball', '1&glow=1', 'a b', 3, 0, false],
      'type=ball&value=1%26glow%3D1&color1=a%20b&color2=3',
    ],
  ])('%j', (args, query) => {
    expect(buildIconUrl(...args)).toBe(icon(query));
  });
});

const reply = (profile) => ({ success: true, profile });
const fullProfile = () => ({
  userName: 'Veyra',
  stats: {
    stars: 1843,
    moons: 212,
    diamonds: 5120,
    goldCoins: 87,
    userCoins: '143',
    demons: 9,
    creatorPoints: 0,
  },
  icons: {
    currentIcon: { iconID: 7, iconType: 4 },
    cube: 12,
    ship: 0,
    ball: '0',
    ufo: 5,
    wave: 7,
    robot: 2,
    spider: 4,
    swing: 1,
    jetpack: 1,
    colors: { mainColor: 12, secondaryColor: 9, glowColor: 3 },
    glow: false,
  },
  clan: { name: 'Wardens', color: '3fa7d6' },
  posts: [{ commentID: 901, post: 'Hello', likes: 12, dislikes: 2, timestamp: 1700000000 }],
});

describe('profile reply', () => {
  it('starts from the placeholder in every style, the pictures included', () => {
    const placeholderUrls = Object.fromEntries(
      iconKinds.map((kind) => [kind, icon(`type=${kind}&value=1&color1=0&color2=3`)]),
    );
    expect(placeholderProfile(PROFILE_STYLE.gd)).toEqual({
      userName: 'Placeholder',
      stats: ['0', '0', '0', '0', '0', '0', '0'],
      clan: null,
      posts: [],
      iconUrls: placeholderUrls,
    });
    expect(placeholderProfile(PROFILE_STYLE.launcher).iconUrls.main).toBe(placeholderUrls.cube);
    expect(placeholderProfile(PROFILE_STYLE.launcher).clan).toBe(null);
    expect(placeholderProfile(PROFILE_STYLE.pellin).clan).toEqual({
      name: 'Не в клане',
      color: 'c0c0c0',
    });
  });

  it('applies a full reply: stats as received, ids 0 drawn as 1, the current icon by its kind', () => {
    const shown = applyProfileReply(reply(fullProfile()), PROFILE_STYLE.launcher);
    expect(shown.userName).toBe('Veyra');
    expect(shown.stats).toEqual(['1843', '212', '5120', '87', '143', '9', '0']);
    expect(shown.iconUrls.cube).toBe(icon('type=cube&value=12&color1=12&color2=9'));
    expect(shown.iconUrls.ship).toBe(icon('type=ship&value=1&color1=12&color2=9'));
    expect(shown.iconUrls.ball).toBe(icon('type=ball&value=1&color1=12&color2=9'));
    expect(shown.iconUrls.main).toBe(icon('type=wave&value=7&color1=12&color2=9'));
    expect(shown.clan).toEqual({ name: 'Wardens', color: '3fa7d6' });
    expect(shown.posts).toEqual([
      {
        postID: '901',
        username: 'Veyra',
        postText: 'Hello',
        likes: 12,
        dislikes: 2,
        timestamp: 1700000000,
      },
    ]);
  });

  it('draws every picture with the one glow', () => {
    const profile = fullProfile();
    profile.icons.glow = true;
    profile.icons.currentIcon = { iconID: 0, iconType: '4' };
    const shown = applyProfileReply(reply(profile), PROFILE_STYLE.pellin);
    expect(shown.iconUrls.main).toBe(icon('type=wave&value=1&color1=12&color2=9&glow=1&color3=3'));
    expect(shown.iconUrls.jetpack).toBe(
      icon('type=jetpack&value=1&color1=12&color2=9&glow=1&color3=3'),
    );
  });

  it('has no main picture and no clan in the first style', () => {
    const shown = applyProfileReply(reply(fullProfile()), PROFILE_STYLE.gd);
    expect(shown.iconUrls.main).toBeUndefined();
    expect(shown.clan).toBe(null);
  });

  it.each([
    ['no clan ([]), style 1', [], PROFILE_STYLE.launcher, null],
    ['no clan ({}), style 2', {}, PROFILE_STYLE.pellin, NO_CLAN],
    ['no clan ([]), style 2', [], PROFILE_STYLE.pellin, NO_CLAN],
    [
      'colour with a style in it',
      { name: 'X', color: 'f00;background:url(x)' },
      PROFILE_STYLE.launcher,
      { name: 'X', color: 'c0c0c0' },
    ],
    [
      'colour of three digits',
      { name: 'X', color: 'fff' },
      PROFILE_STYLE.pellin,
      { name: 'X', color: 'c0c0c0' },
    ],
    ['colour missing', { name: 'X' }, PROFILE_STYLE.launcher, { name: 'X', color: 'c0c0c0' }],
    [
      'colour upper case',
      { name: 'X', color: 'ABCDEF' },
      PROFILE_STYLE.launcher,
      { name: 'X', color: 'ABCDEF' },
    ],
  ])('clan: %s', (_, clan, style, expected) => {
    expect(applyProfileReply(reply({ ...fullProfile(), clan }), style).clan).toEqual(expected);
  });

  it.each([
    ['success false', { success: false, profile: fullProfile() }],
    ['success as text', { success: 'true', profile: fullProfile() }],
    ['no profile', { success: true }],
    ['null', null],
    ['a list', [fullProfile()]],
  ])('is not applied: %s', (_, value) => {
    expect(applyProfileReply(value, PROFILE_STYLE.launcher)).toBe(null);
  });

  it('a profile missing its parts shows placeholders instead of throwing', () => {
    const shown = applyProfileReply(
      reply({
        userName: { html: 1 },
        icons: { currentIcon: { iconType: 42 } },
        posts: [null, { post: 5 }],
      }),
      PROFILE_STYLE.pellin,
    );
    expect(shown.userName).toBe('');
    expect(shown.stats).toEqual(['', '', '', '', '', '', '']);
    expect(shown.iconUrls.main).toBe(icon('type=cube&value=1&color1=0&color2=3'));
    expect(shown.clan).toEqual(NO_CLAN);
    expect(shown.posts).toEqual([
      {
        postID: '',
        username: '',
        postText: '5',
        likes: undefined,
        dislikes: undefined,
        timestamp: undefined,
      },
    ]);
  });
});

describe('profile request', () => {
  beforeEach(() => installFakeBridge());
  afterEach(() => {
    vi.unstubAllGlobals();
    delete window.__QUORVANE__;
  });

  it('asks for the account id, encoded, and resolves with null when there is no JSON', async () => {
    const fetch = installFakeFetch(() => json({ success: true, profile: {} }));
    expect(await getProfile('0')).toEqual({ success: true, profile: {} });
    fetch.answer = () => text('<html>');
    expect(await getProfile('4 2')).toBe(null);
    fetch.answer = () => networkError();
    expect(await getProfile('1')).toBe(null);
    expect(fetch.requests.map((r) => [r.method, r.url])).toEqual([
      ['GET', `${DASHBOARD_API_URL}profile.php?accountID=0`],
      ['GET', `${DASHBOARD_API_URL}profile.php?accountID=4%202`],
      ['GET', `${DASHBOARD_API_URL}profile.php?accountID=1`],
    ]);
  });
});

describe('vote', () => {
  it.each([
    [5, 5, true, 0],
    [3, 5, false, 2],
    [12, 2, true, 10],
    ['10', '9', true, 1],
    ['9', '10', false, 1],
    ['3', 5, false, 2],
    [undefined, undefined, true, 0],
    ['many', 2, false, 2],
  ])('%j likes, %j dislikes', (likes, dislikes, up, count) => {
    expect(voteOf(likes, dislikes)).toEqual({ up, count });
  });
});

describe('replies of a post', () => {
  let fetch;
  beforeEach(() => {
    installFakeBridge();
    fetch = installFakeFetch();
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    delete window.__QUORVANE__;
  });

  const oneReply = { account: { username: 'Orrin' }, body: 'GG', timestamp: 1700000000 };

  it('loads once, then hides and shows', async () => {
    const held = heldReply();
    fetch.answer = () => held.promise;
    const post = new PostReplies('901');
    post.toggle();
    await settle();
    expect(post.status).toBe('loading');
    post.toggle();
    post.toggle();
    held.release(json({ replies: [oneReply] }));
    await settle();
    expect(fetch.requests).toEqual([
      {
        url: `${DASHBOARD_API_URL}replies.php`,
        method: 'POST',
        headers: { 'Content-type': 'application/x-www-form-urlencoded' },
        body: 'commentID=901',
      },
    ]);
    expect([post.status, post.hidden, post.replies]).toEqual([
      'loaded',
      false,
      [{ username: 'Orrin', replyText: 'GG', timestamp: 1700000000 }],
    ]);
    await post.toggle();
    expect(post.hidden).toBe(true);
    await post.toggle();
    expect(post.hidden).toBe(false);
    expect(fetch).toHaveBeenCalledTimes(1);
  });

  it('an empty list stays loaded and later presses do nothing', async () => {
    fetch.answer = () => json({ replies: [] });
    const post = new PostReplies('902');
    await post.toggle();
    await post.toggle();
    expect([post.status, post.hidden, post.replies]).toEqual(['loaded', false, []]);
    expect(fetch).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['no reply', networkError()],
    ['not JSON', text('<html>500</html>')],
    ['no replies list', json({ success: false })],
    ['replies not a list', json({ replies: 'x' })],
  ])('%s: the spinner stops and the next press tries again', async (_, failure) => {
    fetch.answer = () => failure;
    const post = new PostReplies(903);
    await post.toggle();
    expect(post.status).toBe('idle');
    fetch.answer = () => json({ replies: [oneReply, null, { body: 7 }] });
    await post.toggle();
    expect(post.status).toBe('loaded');
    expect(post.replies).toEqual([
      { username: 'Orrin', replyText: 'GG', timestamp: 1700000000 },
      { username: '', replyText: '7', timestamp: undefined },
    ]);
    expect(fetch.requests.map((r) => r.body)).toEqual(['commentID=903', 'commentID=903']);
  });
});
