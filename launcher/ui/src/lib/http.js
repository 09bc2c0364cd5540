// The pages' requests to the update service and the dashboard API. A service that accepts a
// request and never answers must not hold a flag or a spinner for the rest of the run: each request
// ends within REQUEST_TIMEOUT_MS, and one that has not ended by then is aborted and fails.
// (The archives are downloaded natively, with a stall timeout of their own.)

export const REQUEST_TIMEOUT_MS = 15000;

/**
 * Fetches `url` with `init` and hands the response to `read` (which reads its body); resolves with
 * what `read` answers, or rejects with the request's failure, or with a "TimeoutError" once the whole
 * of it has taken REQUEST_TIMEOUT_MS.
 */
export function fetchWithin(url, init, read) {
  const controller = new AbortController();
  let timer;
  const timedOut = new Promise((_, reject) => {
    timer = setTimeout(() => {
      const error = new DOMException(
        `no answer from ${url} within ${REQUEST_TIMEOUT_MS / 1000} s`,
        'TimeoutError',
      );
      controller.abort(error); // the web view drops the request
      reject(error);
    }, REQUEST_TIMEOUT_MS);
  });
  const answered = (async () => read(await fetch(url, { ...init, signal: controller.signal })))();
  return Promise.race([answered, timedOut]).finally(() => clearTimeout(timer));
}
