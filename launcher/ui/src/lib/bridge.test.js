import { afterEach, describe, expect, it, vi } from 'vitest';
import { invoke, listen } from './bridge.js';

afterEach(() => {
  delete window.__QUORVANE__;
});

describe('bridge', () => {
  it('passes calls to the object injected at call time', async () => {
    const fake = { invoke: vi.fn(async () => 42), listen: vi.fn() };
    window.__QUORVANE__ = fake;
    await expect(invoke('get_version', { a: 1 })).resolves.toBe(42);
    expect(fake.invoke).toHaveBeenCalledWith('get_version', { a: 1 });
  });

  it('rejects with the bare error text', async () => {
    window.__QUORVANE__ = { invoke: () => Promise.reject('Command x not allowed by ACL') };
    await expect(invoke('x')).rejects.toBe('Command x not allowed by ACL');
  });

  it('hands back the unsubscribe function of a listener', async () => {
    const unlisten = vi.fn();
    const handler = () => {};
    const fake = { listen: vi.fn(async () => unlisten) };
    window.__QUORVANE__ = fake;
    await expect(listen('accentColorChange', handler)).resolves.toBe(unlisten);
    expect(fake.listen).toHaveBeenCalledWith('accentColorChange', handler);
  });

  it('rejects instead of throwing when no native side is present', async () => {
    await expect(invoke('x')).rejects.toBe('native bridge unavailable');
    await expect(listen('e', () => {})).rejects.toBe('native bridge unavailable');
  });
});
