// The account's notifications.
//
//   fetchNotifications()      fetches the list and returns at once; the library's module start
//                             calls it once, a login and each visit of "/notifications" again
//                             (also exported as getNotifications)
//   markNotificationsRead()   the read-marking request of the notifications page
//   notificationState         { notifications, isLoading }, reactive, shared by the pages
//   getNotificationTitle(action)  { title, description, type } with `type` one of the square
//                             classes squareGreen, squareYellow, squareRed of the library's
//                             class map
//   isUnread(entry)
// A successful list reply also sends the document event "notificationChange" (detail: the reply).
export {
  getNotifications,
  getNotifications as fetchNotifications,
  isUnread,
  markNotificationsRead,
} from './fetch.js';
export { notificationState } from './state.svelte.js';
export { getNotificationTitle, SQUARE_GREEN, SQUARE_RED, SQUARE_YELLOW } from './titles.js';
