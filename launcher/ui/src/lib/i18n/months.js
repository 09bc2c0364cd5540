// Month keys, January first: the order timeConverter indexes by Date#getMonth().
export const MONTH_KEYS = [
  'january',
  'february',
  'march',
  'april',
  'may',
  'june',
  'july',
  'august',
  'september',
  'october',
  'november',
  'december',
];

// Builds a table's `months` group from two lists of twelve names.
export function monthNames(full, short) {
  const group = (names) => Object.fromEntries(MONTH_KEYS.map((key, i) => [key, names[i]]));
  return { full: group(full), short: group(short) };
}
