// What a notification says: its title, description and the colour of its square.
import { printf } from '../i18n/index.js';
import { activeLanguageTable, activePluralType } from '../language.js';
import { asNumber, isObject, isSet, textOf } from '../account/dashboard.js';
import styles from '../styles/library.module.css';

// The square's colour is a class of the library's class map, whose rules colour any square.
export const SQUARE_GREEN = styles.squareGreen;
export const SQUARE_YELLOW = styles.squareYellow;
export const SQUARE_RED = styles.squareRed;

// The ban kinds we have a text for; any other kind reads as the unnamed one.
function banKind(value) {
  const kind = asNumber(value);
  return Number.isInteger(kind) && kind >= 0 && kind <= 5 ? kind : 0;
}

function levelName(action) {
  return isObject(action.v1) ? textOf(action.v1.name) : '';
}

function clanName(action) {
  return isObject(action.v2) ? textOf(action.v2.clan) : '';
}

/**
 * Maps one notification action to { title, description, type }, `type` being the square's class.
 * Texts come from the library's active table at the moment of the call. Never throws: a missing or
 * malformed action is an unknown notification.
 */
export function getNotificationTitle(action) {
  const texts = activeLanguageTable().notifications;
  const text = (title, description, type) => ({ title, description, type });
  const a = isObject(action) ? action : {};

  switch (asNumber(a.type)) {
    case 1:
      if (isSet(a.v3)) {
        const stars = asNumber(a.v3, textOf(a.v3));
        const rated = texts.first.levelRated;
        return text(
          rated.title,
          printf(rated[`description-${activePluralType(stars)}`], levelName(a), stars),
          SQUARE_GREEN,
        );
      }
      return text(
        texts.first.levelUnrated.title,
        printf(texts.first.levelUnrated.description, levelName(a)),
        SQUARE_RED,
      );
    case 2: {
      const [ban, square] = isSet(a.v3)
        ? [texts.second.banned, SQUARE_RED]
        : [texts.second.unbanned, SQUARE_GREEN];
      return text(ban.title, ban[`description-${banKind(a.v1)}`], square);
    }
    case 3:
      return text(texts.third.title, printf(texts.third.description, clanName(a)), SQUARE_YELLOW);
    case 4: {
      const change = isSet(a.v1)
        ? [texts.fourth.joined, SQUARE_GREEN]
        : [texts.fourth.left, SQUARE_RED];
      return text(change[0].title, printf(change[0].description, clanName(a)), change[1]);
    }
    case 5:
      return text(texts.fifth.title, printf(texts.fifth.description, clanName(a)), SQUARE_RED);
    case 6: {
      const answer = isSet(a.v1)
        ? [texts.sixth.accepted, SQUARE_GREEN]
        : [texts.sixth.denied, SQUARE_RED];
      return text(answer[0].title, printf(answer[0].description, clanName(a)), answer[1]);
    }
    default:
      return text(texts.unknown.title, texts.unknown.description, SQUARE_YELLOW);
  }
}
