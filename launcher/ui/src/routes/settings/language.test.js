// The language the player picks on the settings page is the one the library builds its own texts in
// from then on: notification titles, plural forms and dates, without a restart.
import { fireEvent, render } from '@testing-library/svelte';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { activeDate } from '$lib/language.js';
import { getNotificationTitle } from '$lib/notifications/index.js';
import { initializeVariables } from '$lib/settings.js';
import { installFakeBridge, removeFakeBridge } from '$test/native.js';
import SettingsPage from './+page.svelte';

vi.mock('$lib/version.js', () => ({
  getLauncherVersion: () => new Promise(() => {}),
  checkLauncherUpdates: () => new Promise(() => {}),
}));

// The list scrolls its highlighted entry into view; the test document has no layout to scroll.
Element.prototype.scrollIntoView ??= () => {};

const LANGUAGE_SELECT = 1;
let view;

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  initializeVariables();
  installFakeBridge();
  view = render(SettingsPage);
});
afterEach(() => {
  view.unmount();
  vi.useRealTimers();
  removeFakeBridge();
});

async function pick(label) {
  const select = view.container.querySelectorAll('.svelte-select')[LANGUAGE_SELECT];
  await fireEvent.pointerUp(select);
  const entry = [...select.querySelectorAll('.item')].find(
    (item) => item.textContent.trim() === label,
  );
  await fireEvent.click(entry);
  await vi.advanceTimersByTimeAsync(0);
}

it('the library follows each pick at once', async () => {
  // 15 May 2023, noon in every time zone but the farthest ones.
  const may15 = 1684152000;
  const rated = (stars) => getNotificationTitle({ type: 1, v1: { name: 'Ember' }, v3: stars });

  await pick('Русский');
  expect(rated(21)).toMatchObject({
    title: 'Ваш уровень оценён',
    description: 'Поздравляем! Ваш уровень Ember был оценён на 21 звезду 🎉',
  });
  expect(rated(5).description).toBe('Поздравляем! Ваш уровень Ember был оценён на 5 звёзд 🎉');
  expect(activeDate(may15, true)).toBe('15 мая 2023');

  await pick('Deutsch');
  expect(rated(21).description).toBe(
    'Congratulations! Your level Ember was rated with 21 stars 🎉',
  );
  expect(activeDate(may15)).toBe('15 Mai 2023');
});
