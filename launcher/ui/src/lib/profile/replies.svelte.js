// The replies of one post card: loaded on the first press of its reply button, then shown and
// hidden by later presses.
import { FORM_HEADERS, isObject, requestDashboard, textOf } from '../account/dashboard.js';

function replyOf(reply) {
  return {
    username: isObject(reply.account) ? textOf(reply.account.username) : '',
    replyText: textOf(reply.body),
    timestamp: reply.timestamp,
  };
}

/**
 * status: 'idle' (never asked, or the last attempt failed), 'loading' or 'loaded'.
 * A failed request (no reply, not JSON, no `replies` list) returns to 'idle', so the spinner stops
 * and the next press tries again.
 */
export class PostReplies {
  status = $state('idle');
  replies = $state.raw([]);
  hidden = $state(false);

  constructor(postID) {
    this.postID = postID;
  }

  async toggle() {
    if (this.status === 'loaded') {
      if (this.replies.length > 0) this.hidden = !this.hidden;
      return;
    }
    if (this.status === 'loading') return;

    this.status = 'loading';
    let reply;
    try {
      reply = await requestDashboard('replies.php', {
        method: 'POST',
        headers: FORM_HEADERS,
        // A form body, not an address: the id goes in as the server wrote it.
        body: `commentID=${textOf(this.postID)}`,
      });
    } catch {
      reply = undefined;
    }
    if (!isObject(reply) || !Array.isArray(reply.replies)) {
      this.status = 'idle';
      return;
    }
    this.replies = reply.replies.filter(isObject).map(replyOf);
    this.hidden = false;
    this.status = 'loaded';
  }
}
