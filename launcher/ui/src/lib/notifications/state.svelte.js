// Notifications state shared by every page of the run. Changed only by a successful list reply.
//   notifications  the entries of the last successful reply, in the order received
//   isLoading      true until the first successful reply of the run has been handled
export const notificationState = $state({ notifications: [], isLoading: true });
