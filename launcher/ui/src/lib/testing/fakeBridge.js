// A stand-in for the native side: records every call and lets tests send native events.
import { vi } from 'vitest';

const DEFAULT_ANSWERS = {
  'plugin:path|resolve_directory': '/opt/quorvane',
  'plugin:app|version': '2.1.0',
  'plugin:os|platform': 'linux',
  'plugin:os|version': '6.1.0-18-amd64',
};

/**
 * `answers` maps a command to its value, to a function of the arguments (which may throw to
 * reject), or to a promise.
 */
export function installFakeBridge(answers = {}) {
  const table = { ...DEFAULT_ANSWERS, ...answers };
  const calls = [];
  const listeners = new Map();
  window.__QUORVANE__ = {
    invoke: vi.fn(async (name, args) => {
      calls.push([name, args]);
      const answer = table[name];
      return typeof answer === 'function' ? answer(args) : (answer ?? null);
    }),
    listen: vi.fn(async (event, handler) => {
      calls.push(['listen', event]);
      listeners.set(event, handler);
      return () => listeners.delete(event);
    }),
  };
  return {
    calls,
    names: () => calls.map(([name]) => name),
    callsOf: (name) => calls.filter(([called]) => called === name).map(([, args]) => args),
    emit: (event, payload) => listeners.get(event)?.({ event, id: 1, payload }),
  };
}

export function removeFakeBridge() {
  delete window.__QUORVANE__;
}

/** Lets every pending promise continuation run. */
export async function flush() {
  for (let i = 0; i < 100; i += 1) await Promise.resolve();
}

/** 'pending', or the value the promise resolved with after pending work has run. */
export async function outcome(promise) {
  let result = 'pending';
  promise.then((value) => {
    result = { value };
  });
  await flush();
  return result;
}
