import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  formatter,
  getPluralType,
  languageTables,
  printf,
  storedLanguageCode,
  storedLanguageTable,
  timeConverter,
} from './index.js';

// UTC+9 all year: local dates differ from UTC ones for part of every day.
const savedTimeZone = process.env.TZ;
process.env.TZ = 'Asia/Tokyo';
afterAll(() => {
  if (savedTimeZone === undefined) delete process.env.TZ;
  else process.env.TZ = savedTimeZone;
});

describe('printf', () => {
  it.each([
    ['Version %1$s', ['2.1.0'], 'Version 2.1.0'],
    ['%1$s new notifications', [7], '7 new notifications'],
    ['%1$s new notification', [], '%1$s new notification'],
    ['%1$s and %2$s', ['a'], 'a and %2$s'],
    ['%1$s and %2$s', [undefined, 'b'], '%1$s and b'],
    ['%2$s-%1$s-%2$s', ['a', 'b'], 'b-a-b'],
    ['%0$s %1$s', ['a'], '%0$s a'],
    ['%10$s', [1, 2, 3, 4, 5, 6, 7, 8, 9, 10], '10'],
    ['100% %1 %s $s %1$d', ['x'], '100% %1 %s $s %1$d'],
  ])('%j with %j', (format, args, expected) => {
    expect(printf(format, ...args)).toBe(expected);
  });

  it('never rescans what an argument put in', () => {
    expect(printf('%1$s joined %2$s', '%2$s', 'Clan')).toBe('%2$s joined Clan');
    expect(printf('%1$s', '$& $1 $$')).toBe('$& $1 $$');
  });

  it('is also offered as formatter.printf', () => {
    expect(formatter.printf).toBe(printf);
  });
});

describe('getPluralType', () => {
  const ENGLISH = {
    1: 1,
    2: 2,
    3: 2,
    4: 2,
    5: 2,
    9: 2,
    10: 3,
    11: 3,
    12: 2,
    13: 2,
    14: 2,
    15: 3,
    20: 3,
    21: 3,
    22: 2,
    25: 2,
    100: 2,
    111: 2,
  };
  const RUSSIAN = {
    0: 3,
    1: 1,
    2: 2,
    4: 2,
    5: 3,
    11: 3,
    12: 3,
    14: 3,
    21: 1,
    22: 2,
    25: 3,
    101: 1,
    111: 3,
    112: 3,
    122: 2,
  };

  it.each(['en', 'fr', 'bm', 'vi', 'de'])('%s (English texts)', (code) => {
    for (const [n, type] of Object.entries(ENGLISH))
      expect(getPluralType(Number(n), code), n).toBe(type);
    expect(getPluralType('12', code)).toBe(2);
    expect(getPluralType('1', code)).toBe(1);
  });

  it.each(['ru', 'tt'])('%s (one/few/many)', (code) => {
    for (const [n, type] of Object.entries(RUSSIAN))
      expect(getPluralType(Number(n), code), n).toBe(type);
    expect(getPluralType('21', code)).toBe(1);
    expect(getPluralType(1.5, code)).toBe(2);
  });

  it('picks the right Russian words', () => {
    const several = languageTables.ru.notifications.several;
    const title = (n) => printf(several[`title-${getPluralType(n, 'ru')}`], n);
    expect([1, 2, 5, 21, 22, 111].map(title)).toEqual([
      '1 новое уведомление',
      '2 новых уведомления',
      '5 новых уведомлений',
      '21 новое уведомление',
      '22 новых уведомления',
      '111 новых уведомлений',
    ]);
  });
});

describe('stored language', () => {
  beforeEach(() => localStorage.clear());

  it('is English on a first start and for codes we do not know', () => {
    expect(storedLanguageTable()).toBe(languageTables.en);
    for (const code of ['xx', 'toString', '__proto__', 'EN']) {
      localStorage.setItem('language', code);
      expect(storedLanguageCode(), code).toBe('en');
      expect(storedLanguageTable(), code).toBe(languageTables.en);
    }
  });

  it('follows the stored code', () => {
    localStorage.setItem('language', 'tt');
    expect(storedLanguageCode()).toBe('tt');
    expect(storedLanguageTable()).toBe(languageTables.tt);
  });
});

describe('timeConverter', () => {
  const at = (iso) => Date.parse(iso) / 1000;
  // 5 January 2024, 08:00 in Tokyo.
  const jan5 = at('2024-01-04T23:00:00Z');

  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2024-06-15T03:00:00Z'));
  });
  afterEach(() => vi.useRealTimers());

  const { en, ru, de, vi: vietnamese } = languageTables;

  it('writes the local day, the month of the given table and the year', () => {
    expect(timeConverter(jan5, false, en)).toBe('5 january 2024');
    expect(timeConverter(String(jan5), false, en)).toBe('5 january 2024');
    expect(timeConverter(jan5, false, ru)).toBe('5 января 2024');
    expect(timeConverter(at('2024-03-09T15:00:00Z'), false, de)).toBe('10 März 2024');
  });

  it('drops the year from a short date of the current local year only', () => {
    expect(timeConverter(jan5, true, en)).toBe('5 jan');
    expect(timeConverter(at('2023-12-31T14:59:59Z'), true, en)).toBe('31 dec 2023');
    expect(timeConverter(at('2023-12-31T15:00:00Z'), true, en)).toBe('1 jan');
    expect(timeConverter(jan5, true, vietnamese)).toBe('5 Tháng 1,');
    vi.setSystemTime(new Date('2025-02-01T00:00:00Z'));
    expect(timeConverter(jan5, true, vietnamese)).toBe('5 Tháng 1, 2024');
  });

  it('takes the current year in local time too', () => {
    // 1 January 2025, 00:30 in Tokyo; still 2024 in UTC.
    vi.setSystemTime(new Date('2024-12-31T15:30:00Z'));
    expect(timeConverter(at('2024-12-31T14:00:00Z'), true, en)).toBe('31 dec 2024');
    expect(timeConverter(at('2024-12-31T15:10:00Z'), true, en)).toBe('1 jan');
  });
});
