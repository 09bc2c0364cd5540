// Page globals are the pages' outward face for flags and lists that other page code reads by name
// (`isLoggingIn`, `notifications`, ...). Each is a view of one member of the reactive state object
// that holds it, never a copy: reading gives the state's current value and writing sets it.

/** Makes `globalThis[name]` read and write `state[key]`, replacing a plain global of that name. */
export function exposeAsGlobal(name, state, key) {
  Object.defineProperty(globalThis, name, {
    configurable: true,
    enumerable: true,
    get: () => state[key],
    set: (value) => {
      state[key] = value;
    },
  });
}
