// What a post card shows of its numbers.
import { activeDate } from '../language.js';
import { asNumber } from '../account/dashboard.js';

/** The net vote: thumbs up with likes - dislikes, or thumbs down with the (positive) difference. */
export function voteOf(likes, dislikes) {
  const up = asNumber(likes, 0);
  const down = asNumber(dislikes, 0);
  return up >= down ? { up: true, count: up - down } : { up: false, count: down - up };
}

/** Short date of a post or reply; the year only when it is not the current one. */
export function postDate(timestamp) {
  return activeDate(asNumber(timestamp, 0), true);
}
