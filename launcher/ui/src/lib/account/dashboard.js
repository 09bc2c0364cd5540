// Requests to the dashboard API and the checks every reply goes through before it is used.
//
// The dashboard is a server we do not control: any field may be missing, a number may arrive as a
// text, and the body may not be JSON at all. Callers read replies only through the helpers here.
import { fetchWithin } from '../http.js';
import { getSettings } from '../settings.js';

export const FORM_HEADERS = { 'Content-type': 'application/x-www-form-urlencoded' };

/**
 * Sends one request to `dashboard_api_url` + `path` through the page's fetch and resolves with the
 * decoded JSON body. Rejects when there is no reply, or none within the time limit, or the body is
 * not JSON; the HTTP status is not looked at (the API answers its refusals as JSON).
 */
export async function requestDashboard(path, init) {
  const { dashboard_api_url } = await getSettings();
  return fetchWithin(dashboard_api_url + path, init, (response) => response.json());
}

/**
 * Percent-encodes a value for a query or a form body: UTF-8 bytes, every byte but the letters,
 * digits and - _ . ! ~ * ' ( ) as %XX (a space is %20). A lone surrogate, which an input field can
 * hold, becomes U+FFFD instead of throwing.
 */
export function encodeComponent(value) {
  return encodeURIComponent(String(value ?? '').toWellFormed());
}

export function isObject(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

const DECIMAL = /^\s*-?\d+(\.\d+)?\s*$/;

/** A number, or a decimal text converted to one; anything else gives `fallback`. */
export function asNumber(value, fallback = NaN) {
  if (typeof value === 'number') return Number.isFinite(value) ? value : fallback;
  if (typeof value === 'string' && DECIMAL.test(value)) return Number(value);
  return fallback;
}

/** What a page may show of a server value: texts and numbers as text, anything else as nothing. */
export function textOf(value) {
  return typeof value === 'string' || typeof value === 'number' ? String(value) : '';
}

/**
 * A flag or optional value of the API counts as set unless it is absent, false, 0, empty or null.
 * Numbers sent as texts count by their value, so "0" is not set.
 */
export function isSet(value) {
  const number = asNumber(value);
  if (!Number.isNaN(number)) return number !== 0;
  return value !== undefined && value !== null && value !== false && value !== '';
}
