// The page's only way into native code. The native side injects `window.__QUORVANE__` into our top
// frame; it is read at call time so that tests can put a fake in its place.

function native() {
  return globalThis.window?.__QUORVANE__;
}

/** Calls a native command; resolves with its value or rejects with the bare error text. */
export function invoke(name, args = {}) {
  const bridge = native();
  if (!bridge) return Promise.reject('native bridge unavailable');
  return bridge.invoke(name, args);
}

/** Subscribes to a native event; resolves with the function that unsubscribes. */
export function listen(event, handler) {
  const bridge = native();
  if (!bridge) return Promise.reject('native bridge unavailable');
  return bridge.listen(event, handler);
}
