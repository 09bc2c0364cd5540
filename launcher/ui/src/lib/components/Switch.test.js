import { fireEvent, render, screen } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { describe, expect, it, vi } from 'vitest';
import Switch from './Switch.svelte';

describe('Switch', () => {
  it('flips on a click and tells the owner each new state, but not the first one', async () => {
    const ontoggle = vi.fn();
    render(Switch, { ontoggle });
    const button = screen.getByRole('switch');
    expect(button.getAttribute('aria-checked')).toBe('true');
    await fireEvent.click(button);
    expect(button.getAttribute('aria-checked')).toBe('false');
    await fireEvent.click(button);
    expect(ontoggle.mock.calls.map(([event]) => event.detail)).toEqual([false, true]);
  });

  it('tells the owner of a change the owner made', async () => {
    const ontoggle = vi.fn();
    const { rerender } = render(Switch, { toggled: false, ontoggle });
    await rerender({ toggled: true });
    flushSync();
    expect(ontoggle.mock.calls.map(([event]) => event.detail)).toEqual([true]);
  });

  it('ignores clicks while disabled', async () => {
    const ontoggle = vi.fn();
    render(Switch, { disabled: true, ontoggle });
    const button = screen.getByRole('switch');
    await fireEvent.click(button);
    expect(button.getAttribute('aria-checked')).toBe('true');
    expect(button.disabled).toBe(true);
    expect(ontoggle).not.toHaveBeenCalled();
  });

  it.each([
    [{ on: 'On', off: 'Off' }, ['On', 'Off']],
    [{ on: 'On' }, [null, null]],
    [{}, [null, null]],
  ])('with %j shows the state text %j', async (props, texts) => {
    const { container } = render(Switch, props);
    const text = () => container.querySelector('span')?.textContent ?? null;
    expect(text()).toBe(texts[0]);
    await fireEvent.click(screen.getByRole('switch'));
    expect(text()).toBe(texts[1]);
  });

  it('draws knob and track in the colours of its state', async () => {
    render(Switch, { toggled: false, switchColor: 'rgb(1, 2, 3)', untoggledColor: 'rgb(4, 5, 6)' });
    const button = screen.getByRole('switch');
    expect(button.style.background).toBe('rgb(4, 5, 6)');
    expect(button.style.color).toBe('rgb(238, 238, 238)');
    await fireEvent.click(button);
    expect(button.style.color).toBe('rgb(1, 2, 3)');
    expect(button.style.background).toBe('var(--accent-color)');
  });

  it('labels the button, hides the label by default and passes other attributes on', () => {
    const onfocus = vi.fn();
    const { container } = render(Switch, { label: 'Sound', 'data-test': 'x', onfocus });
    const button = screen.getByRole('switch');
    const label = container.querySelector('label');
    expect(label.textContent).toBe('Sound');
    expect(label.htmlFor).toBe(button.id);
    expect(button.id).toMatch(/^toggle0\.[0-9a-z]+$/);
    expect(label.classList.contains('hideLabel')).toBe(true);
    expect(button.dataset.test).toBe('x');
    expect(button.type).toBe('button');
    button.focus();
    expect(onfocus).toHaveBeenCalled();
  });
});
