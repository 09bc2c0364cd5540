import { fireEvent, render } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DASHBOARD_API_URL, ICON_API_URL, initializeVariables } from '$lib/settings.js';
import {
  chooseLanguage,
  heldReply,
  installFakeFetch,
  json,
  networkError,
  settle,
} from '$test/fakes.js';
import { installFakeBridge } from '$test/native.js';
import ProfileGd from './ProfileGd.svelte';
import ProfileLauncher from './ProfileLauncher.svelte';
import ProfilePellin from './ProfilePellin.svelte';
import ProfilePost from './ProfilePost.svelte';

const HOSTILE = '<img src=x onerror=alert(1)>';
const profile = (changes = {}) => ({
  userName: 'Veyra',
  stats: {
    stars: 1843,
    moons: 212,
    diamonds: 5120,
    goldCoins: 87,
    userCoins: 143,
    demons: 9,
    creatorPoints: 14,
  },
  icons: {
    currentIcon: { iconID: 7, iconType: 4 },
    cube: 12,
    ship: 3,
    ball: 0,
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
  posts: [
    { commentID: 901, post: HOSTILE, likes: 3, dislikes: 5, timestamp: 1700000000 },
    { commentID: 902, post: 'second', likes: 1, dislikes: 1, timestamp: 1700000000 },
  ],
  ...changes,
});

let fetch;
beforeEach(() => {
  localStorage.clear();
  initializeVariables();
  localStorage.setItem('accountID', '4217');
  chooseLanguage('en');
  installFakeBridge();
  fetch = installFakeFetch();
});
afterEach(() => {
  vi.unstubAllGlobals();
  delete window.__QUORVANE__;
});

describe('profile page', () => {
  it('asks for the stored account, shows placeholders under the skeleton, then the profile', async () => {
    const held = heldReply();
    fetch.answer = () => held.promise;
    const { container } = render(ProfileLauncher);
    const head = container.querySelector('.head');
    expect(head.classList).not.toContain('hideSkeleton');
    expect(container.querySelector('.mainIcon img').src).toBe(
      `${ICON_API_URL}icon.png?type=cube&value=1&color1=0&color2=3`,
    );
    expect(container.querySelectorAll('.headerIcons img')).toHaveLength(9);
    expect(container.querySelector('.mainUsername h1').textContent).toBe('Placeholder');
    await settle();
    expect(fetch.requests.map((r) => r.url)).toEqual([
      `${DASHBOARD_API_URL}profile.php?accountID=4217`,
    ]);

    held.release(json({ success: true, profile: profile() }));
    await settle();
    expect(head.classList).toContain('hideSkeleton');
    expect(container.querySelector('.mainIcon img').src).toBe(
      `${ICON_API_URL}icon.png?type=wave&value=7&color1=12&color2=9`,
    );
    const images = [...container.querySelectorAll('.headerIcons img')];
    expect(images.map((img) => img.classList[0])).toEqual([
      'iconBig',
      'iconSmall',
      'iconBig',
      'iconBig',
      'iconSmall',
      'iconBig',
      'iconBig',
      'iconBig',
      'iconBig',
    ]);
    expect(images[2].src).toContain('type=ball&value=1&');
    const stats = [...container.querySelectorAll('.profileStat')];
    expect(stats.map((s) => s.textContent.trim())).toEqual([
      '1843',
      '212',
      '5120',
      '87',
      '143',
      '9',
      '14',
    ]);
    expect(stats[3].querySelector('svg').getAttribute('stroke')).toBe('#fffd6b');
    expect(stats[4].querySelector('svg').getAttribute('stroke')).toBe('#FFFFFF');
    const clan = container.querySelector('.mainUsername h2');
    expect([clan.textContent, clan.style.color]).toEqual(['Wardens', 'rgb(63, 167, 214)']);
    expect(container.querySelectorAll('.postPlusReplies')).toHaveLength(2);
  });

  it('keeps the skeleton when the reply is not applied', async () => {
    fetch.answer = () => json({ success: false });
    const { container } = render(ProfileGd);
    await settle();
    expect(container.querySelector('.head').classList).not.toContain('hideSkeleton');
    expect(container.querySelectorAll('.iconKitIcon img')).toHaveLength(9);
    expect(container.querySelector('.mainIcon')).toBe(null);
  });

  it.each([
    ['style 1 without a clan shows no clan line', ProfileLauncher, [], null],
    [
      'style 2 without a clan shows the default',
      ProfilePellin,
      {},
      ['Не в клане', 'rgb(192, 192, 192)'],
    ],
    [
      'a hostile colour never reaches the style',
      ProfilePellin,
      { name: 'X', color: 'red;background:url(x)' },
      ['X', 'rgb(192, 192, 192)'],
    ],
  ])('%s', async (_, Page, clan, expected) => {
    fetch.answer = () => json({ success: true, profile: profile({ clan }) });
    const { container } = render(Page);
    await settle();
    const heading = container.querySelector('.mainUsername h2');
    expect(heading && [heading.textContent, heading.style.color]).toEqual(expected);
  });

  it('shows names, clan and posts from the server as text', async () => {
    fetch.answer = () =>
      json({
        success: true,
        profile: profile({ userName: HOSTILE, clan: { name: HOSTILE, color: 'ffffff' } }),
      });
    const { container } = render(ProfilePellin);
    await settle();
    expect(container.querySelector('.mainUsername h1').textContent).toBe(HOSTILE);
    expect(container.querySelector('.mainUsername h2').textContent).toBe(HOSTILE);
    expect(container.querySelector('.profilePost h3').textContent).toBe(HOSTILE);
    expect(container.querySelector('img[src=x]')).toBe(null);
  });
});

describe('post card', () => {
  const card = (props) =>
    render(ProfilePost, {
      postID: 901,
      username: 'Veyra',
      postText: 'Hi',
      timestamp: 1700000000,
      ...props,
    });
  const replyButton = (c) => c.querySelector('.profileReplyButton');
  const spinner = (c) => c.querySelector('#profilePostSpinner901');
  const list = (c) => c.querySelector('#profilePostReplies901');

  it.each([
    [{ likes: 3, dislikes: 5 }, false, 'thumbs-down', '2'],
    [{ likes: '7', dislikes: '7' }, false, 'thumbs-up', '0'],
    [{ likes: '10', dislikes: '9', pellin: true }, true, 'thumbs-up', '1'],
  ])('vote of %j', (props, pellin, iconName, count) => {
    const { container } = card(props);
    const vote = container.querySelector(pellin ? '.profileLikeButton' : '.profilePostLikes');
    expect(vote.querySelector(`.lucide-${iconName}`)).toBeTruthy();
    expect(vote.textContent.trim()).toBe(count);
  });

  it('loads, hides and shows the replies; the first reply has no rule above it', async () => {
    const held = heldReply();
    fetch.answer = () => held.promise;
    const { container } = card({});
    expect(spinner(container).classList).not.toContain('show');
    await fireEvent.click(replyButton(container));
    expect(spinner(container).classList).toContain('show');
    await fireEvent.click(replyButton(container));

    held.release(
      json({
        replies: [
          { account: { username: 'Orrin' }, body: HOSTILE, timestamp: 1700000000 },
          { account: { username: 'Mila' }, body: 'GG', timestamp: 1700000000 },
        ],
      }),
    );
    await settle();
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(spinner(container).classList).not.toContain('show');
    const replies = list(container).querySelectorAll('.postPlusReplies');
    expect(replies).toHaveLength(2);
    expect(replies[0].querySelector('hr')).toBe(null);
    expect(replies[1].querySelector('hr')).toBeTruthy();
    expect(replies[0].querySelector('h3').textContent).toBe(HOSTILE);

    await fireEvent.click(replyButton(container));
    expect(list(container).classList).toContain('hide');
    await fireEvent.click(replyButton(container));
    expect(list(container).classList).not.toContain('hide');
  });

  it('dates the post and its replies in the language picked last', async () => {
    const may15 = 1684152000; // 15 May 2023, noon in every time zone but the farthest ones
    fetch.answer = () =>
      json({ replies: [{ account: { username: 'Orrin' }, body: 'ok', timestamp: may15 }] });
    const dates = async (props) => {
      const { container, unmount } = card({ timestamp: may15, ...props });
      await fireEvent.click(replyButton(container));
      await settle();
      const shown = [...container.querySelectorAll('.profilePostTime')].map(
        (date) => date.textContent,
      );
      unmount();
      return shown;
    };
    chooseLanguage('ru');
    expect(await dates({})).toEqual(['15 мая 2023', '15 мая 2023']);
    chooseLanguage('de');
    expect(await dates({ pellin: true })).toEqual(['15 Mai 2023', '15 Mai 2023']);
  });

  it('a failed request stops the spinner and a press tries again', async () => {
    fetch.answer = () => networkError();
    const { container } = card({ pellin: true });
    await fireEvent.click(replyButton(container));
    await settle();
    expect(spinner(container).classList).not.toContain('show');
    expect(list(container)).toBe(null);

    fetch.answer = () =>
      json({ replies: [{ account: { username: 'Orrin' }, body: 'ok', timestamp: 1 }] });
    await fireEvent.click(replyButton(container));
    await settle();
    expect(list(container).textContent).toContain('ok');
    expect(fetch).toHaveBeenCalledTimes(2);
  });
});
