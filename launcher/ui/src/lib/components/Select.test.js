import { fireEvent, render } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import Select from './Select.svelte';

const items = [
  { value: 1, label: 'Launcher style 1' },
  { value: 2, label: 'Launcher style 2' },
  { value: 0, label: 'Geometry Dash style' },
];

let view;
const field = () => view.container.querySelector('.svelte-select');
const input = () => view.container.querySelector('input:not([type=hidden])');
const listItems = () => [...view.container.querySelectorAll('.svelte-select-list .item')];
const shown = () => view.container.querySelector('.selected-item')?.textContent.trim() ?? null;
const highlighted = () => view.container.querySelector('.item.hover')?.textContent.trim();
const open = async () => {
  await fireEvent.focus(input());
  await fireEvent.pointerUp(field());
};
const key = (name) => fireEvent.keyDown(input(), { key: name });

// The list scrolls its highlighted entry into view; the test document has no layout to scroll.
Element.prototype.scrollIntoView ??= () => {};

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('Select', () => {
  it('shows the prompt while nothing is chosen, and the list has no search', () => {
    view = render(Select, { items });
    expect(shown()).toBe(null);
    expect(input().placeholder).toBe('Please select');
    expect(input().readOnly).toBe(true);
    expect(view.container.querySelector('.clear-select')).toBe(null);
  });

  it('chooses a clicked entry, closes first and tells the owner a turn later with a copy', async () => {
    const onChange = vi.fn();
    view = render(Select, { items, value: items[0], onChange });
    await open();
    expect(listItems().map((item) => item.textContent.trim())).toEqual(
      items.map((item) => item.label),
    );
    expect(highlighted()).toBe('Launcher style 1');
    await fireEvent.click(listItems()[2]);
    expect(onChange).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(0);
    expect(listItems()).toEqual([]);
    expect(shown()).toBe('Geometry Dash style');
    expect(onChange).toHaveBeenCalledTimes(1);
    const [event] = onChange.mock.calls[0];
    expect(event.detail).toEqual(items[2]);
    expect(event.detail).not.toBe(items[2]);
  });

  it('only closes when the chosen entry is clicked again', async () => {
    const onChange = vi.fn();
    view = render(Select, { items, value: items[1], onChange });
    await open();
    await fireEvent.click(listItems()[1]);
    await vi.advanceTimersByTimeAsync(0);
    expect(listItems()).toEqual([]);
    expect(onChange).not.toHaveBeenCalled();
  });

  it('moves the highlight with the arrow keys, wrapping round, and chooses with Enter', async () => {
    const onChange = vi.fn();
    view = render(Select, { items, value: items[2], onChange });
    await fireEvent.focus(input());
    await key('ArrowDown');
    expect(highlighted()).toBe('Geometry Dash style');
    await key('ArrowDown');
    expect(highlighted()).toBe('Launcher style 1');
    await key('ArrowUp');
    await key('ArrowUp');
    expect(highlighted()).toBe('Launcher style 2');
    await key('Enter');
    await vi.advanceTimersByTimeAsync(0);
    expect(onChange.mock.calls.map(([event]) => event.detail.value)).toEqual([2]);
  });

  it('closes without a choice on Escape', async () => {
    const onChange = vi.fn();
    view = render(Select, { items, value: items[0], onChange });
    await open();
    await key('ArrowDown');
    await key('Escape');
    await vi.advanceTimersByTimeAsync(0);
    expect(listItems()).toEqual([]);
    expect(shown()).toBe('Launcher style 1');
    expect(onChange).not.toHaveBeenCalled();
  });

  it('shows the new label of the chosen entry when the owner relabels the list, 0 included', async () => {
    const onChange = vi.fn();
    view = render(Select, { items, value: items[2], onChange });
    await view.rerender({ items: items.map((item) => ({ ...item, label: `${item.label} (ru)` })) });
    await vi.advanceTimersByTimeAsync(0);
    expect(shown()).toBe('Geometry Dash style (ru)');
    expect(onChange).not.toHaveBeenCalled();
  });

  it('ignores an onChange that is not a function', async () => {
    view = render(Select, { items, value: items[0], onChange: 'nope' });
    await open();
    await fireEvent.click(listItems()[1]);
    await vi.advanceTimersByTimeAsync(0);
    expect(shown()).toBe('Launcher style 2');
  });
});
