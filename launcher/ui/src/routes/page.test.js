import { render, screen } from '@testing-library/svelte';
import { afterEach, expect, it, vi } from 'vitest';
import Page from './+page.svelte';

afterEach(() => {
    delete window.__QUORVANE__;
});

it('shows the window once the page is mounted', async () => {
    const fake = { invoke: vi.fn(async () => null) };
    window.__QUORVANE__ = fake;
    render(Page);
    expect(screen.getByRole('heading', { level: 1 })).toBeTruthy();
    await vi.waitFor(() =>
        expect(fake.invoke).toHaveBeenCalledWith('plugin:window|show', { label: 'main' }),
    );
});
