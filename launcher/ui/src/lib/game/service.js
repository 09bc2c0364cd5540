// The update service's small answers, read with the page's fetch and checked before use: ids and
// times travel into paths and into the stored update time, so only decimal digits pass.
import { fetchWithin } from '$lib/http.js';
import { getSettings } from '$lib/settings.js';

const DIGITS = /^[0-9]{1,15}$/; // up to 15 digits stays an exact number

/** A positive integer given as a JSON number or as a text of digits, as its decimal text; else null. */
export function positiveIntegerText(value) {
  if (typeof value === 'number')
    return Number.isSafeInteger(value) && value > 0 ? String(value) : null;
  if (typeof value === 'string' && DIGITS.test(value) && Number(value) > 0) return value;
  return null;
}

/** The ids of an "updates/" reply as texts, in the service's order; throws on anything else. */
export function parseUpdateIds(reply) {
  if (!Array.isArray(reply)) throw new TypeError('the update list is not an array');
  return reply.map((id) => {
    const text = positiveIntegerText(id);
    if (text === null) throw new TypeError(`invalid update id ${JSON.stringify(id)}`);
    return text;
  });
}

function requestJson(url) {
  return fetchWithin(url, {}, (response) => {
    if (!response.ok) throw new Error(`${url} answered ${response.status}`);
    return response.json();
  });
}

/** The ids of the updates newer than `since`; rejects when the request or its reply fails. */
export async function fetchUpdateIds(since) {
  const { updates_api_url } = await getSettings();
  return parseUpdateIds(await requestJson(`${updates_api_url}updates/${since}`));
}

/** The newest update's time as decimal text, or 0 when it cannot be had. */
export async function getLatestUpdateTimestamp() {
  try {
    const { updates_api_url } = await getSettings();
    const reply = await requestJson(`${updates_api_url}lastUpdate`);
    const timestamp = positiveIntegerText(reply?.timestamp);
    if (timestamp === null)
      throw new TypeError(`invalid update time ${JSON.stringify(reply?.timestamp)}`);
    return timestamp;
  } catch (error) {
    console.error('Failed getting update time:', error);
    return 0;
  }
}
