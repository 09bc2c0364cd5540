// The two notify.php requests and the once-per-run summary.
import { printf } from '../i18n/index.js';
import { activeLanguageTable, activePluralType } from '../language.js';
import { sendNotification } from '../settings.js';
import {
  asNumber,
  encodeComponent,
  isObject,
  isSet,
  requestDashboard,
} from '../account/dashboard.js';
import { notificationState } from './state.svelte.js';
import { getNotificationTitle } from './titles.js';

function notifyPath() {
  return `notify.php?auth=${encodeComponent(localStorage.getItem('auth') ?? '')}`;
}

export function isUnread(entry) {
  return !isSet(entry?.checked);
}

// The system notification that tells the player about new entries, raised for the first successful
// reply of the run only.
function announce(reply, notifies) {
  const count = asNumber(isObject(reply.counts) ? reply.counts.new : undefined, 0);
  if (count === 1) {
    const entry = notifies.find(isUnread);
    if (!entry) return;
    const { title, description } = getNotificationTitle(entry.action);
    sendNotification(title, description);
  } else if (count > 1) {
    const several = activeLanguageTable().notifications.several;
    const kind = activePluralType(count);
    sendNotification(
      printf(several[`title-${kind}`], count),
      printf(several[`description-${kind}`], count),
    );
  }
}

function handleListReply(reply) {
  if (!isObject(reply) || reply.success !== true) return;
  const notifies = Array.isArray(reply.notifies) ? reply.notifies.filter(isObject) : [];
  // The shared list changes before the event, so that every listener already sees the new one.
  notificationState.notifications = notifies;
  document.dispatchEvent(new CustomEvent('notificationChange', { detail: reply }));
  if (notificationState.isLoading) {
    notificationState.isLoading = false;
    announce(reply, notifies);
  }
}

/**
 * Fetches the list with the stored token (sent also when it is empty) and returns at once. A
 * successful reply replaces the shared list, sends the document event "notificationChange" with the
 * whole reply as detail and, the first time in the run, may raise the summary notification. No
 * reply, a body that is not JSON, or `success` other than true change nothing.
 */
export function getNotifications() {
  requestDashboard(notifyPath())
    .then(handleListReply)
    .catch(() => {});
}

/** Asks the server to mark the account's notifications as read; the reply is not looked at. */
export function markNotificationsRead() {
  requestDashboard(`${notifyPath()}&readNotifies`).catch(() => {});
}
