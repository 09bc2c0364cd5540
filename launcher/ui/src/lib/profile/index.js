// The player's profile: the profile.php request, the placeholder every profile page starts with,
// the rules that turn a reply into what a page shows, and the addresses of the icon pictures.
import { ICON_API_URL } from '../settings.js';
import {
  asNumber,
  encodeComponent,
  isObject,
  requestDashboard,
  textOf,
} from '../account/dashboard.js';

export { voteOf, postDate } from './posts.js';
export { PostReplies } from './replies.svelte.js';

/** The icon kinds; a position in this list is an `iconType`. */
export const iconKinds = [
  'cube',
  'ship',
  'ball',
  'ufo',
  'wave',
  'robot',
  'spider',
  'swing',
  'jetpack',
];

/** The three page styles, by the value of the stored `profile_type`. */
export const PROFILE_STYLE = { gd: 0, launcher: 1, pellin: 2 };

export const NO_CLAN = { name: 'Не в клане', color: 'c0c0c0' };

const PLACEHOLDER_COLORS = [0, 3, 0];
const HEX_COLOR = /^[0-9a-fA-F]{6}$/;

/**
 * The address of one icon picture: `type`, `value`, `color1`, `color2`, and with a glow also
 * `glow=1` and `color3`, in that order. Values are percent-encoded: they come from the server.
 */
export function buildIconUrl(kind, id, color1, color2, color3, glow) {
  const e = encodeComponent;
  let url = `${ICON_API_URL}icon.png?type=${e(kind)}&value=${e(id)}&color1=${e(color1)}&color2=${e(color2)}`;
  if (glow === true) url += `&glow=1&color3=${e(color3)}`;
  return url;
}

/**
 * Resolves with the decoded profile.php reply for the account id, or with null when there is no
 * reply or it is not JSON.
 */
export function getProfile(accountID) {
  return requestDashboard(`profile.php?accountID=${encodeComponent(accountID)}`).catch(() => null);
}

function kindUrls(urlOf) {
  return Object.fromEntries(iconKinds.map((kind) => [kind, urlOf(kind)]));
}

/** What a page shows before its profile arrives (laid out, but kept transparent). */
export function placeholderProfile(style) {
  const iconUrls = kindUrls((kind) => buildIconUrl(kind, 1, ...PLACEHOLDER_COLORS, false));
  if (style !== PROFILE_STYLE.gd) iconUrls.main = iconUrls.cube;
  return {
    userName: 'Placeholder',
    stats: ['0', '0', '0', '0', '0', '0', '0'],
    clan: style === PROFILE_STYLE.pellin ? NO_CLAN : null,
    posts: [],
    iconUrls,
  };
}

export const STAT_KEYS = [
  'stars',
  'moons',
  'diamonds',
  'goldCoins',
  'userCoins',
  'demons',
  'creatorPoints',
];

// The server sends 0 for an icon the player never chose; the icon service draws 1 for it.
function iconId(value) {
  const id = textOf(value);
  return id === '' || id === '0' ? 1 : id;
}

// A clan colour goes into a style attribute: anything but six hex digits is refused.
function clanOf(value) {
  if (!isObject(value) || textOf(value.name) === '') return null;
  const color = textOf(value.color);
  return { name: textOf(value.name), color: HEX_COLOR.test(color) ? color : NO_CLAN.color };
}

function postOf(post, userName) {
  return {
    postID: textOf(post.commentID),
    username: userName,
    postText: textOf(post.post),
    likes: post.likes,
    dislikes: post.dislikes,
    timestamp: post.timestamp,
  };
}

/**
 * Turns a profile.php reply into what a page of the given style shows, or null when the reply is
 * not to be applied (`success` not true, no profile object). Missing parts become their
 * placeholders; nothing in the reply can make this throw.
 */
export function applyProfileReply(reply, style) {
  if (!isObject(reply) || reply.success !== true || !isObject(reply.profile)) return null;
  const profile = reply.profile;
  const stats = isObject(profile.stats) ? profile.stats : {};
  const icons = isObject(profile.icons) ? profile.icons : {};
  const colors = isObject(icons.colors) ? icons.colors : {};
  const colorArgs = [colors.mainColor, colors.secondaryColor, colors.glowColor].map(
    (value, i) => textOf(value) || PLACEHOLDER_COLORS[i],
  );
  const glow = icons.glow === true;
  const urlOf = (kind, id = icons[kind]) => buildIconUrl(kind, iconId(id), ...colorArgs, glow);

  const urls = kindUrls(urlOf);
  if (style !== PROFILE_STYLE.gd) {
    const current = isObject(icons.currentIcon) ? icons.currentIcon : {};
    const kind = iconKinds[asNumber(current.iconType, 0)] ?? iconKinds[0];
    urls.main = urlOf(kind, current.iconID);
  }

  const userName = textOf(profile.userName);
  let clan = style === PROFILE_STYLE.gd ? null : clanOf(profile.clan);
  if (style === PROFILE_STYLE.pellin && clan === null) clan = NO_CLAN;

  return {
    userName,
    stats: STAT_KEYS.map((key) => textOf(stats[key])),
    clan,
    posts: Array.isArray(profile.posts)
      ? profile.posts.filter(isObject).map((p) => postOf(p, userName))
      : [],
    iconUrls: urls,
  };
}
