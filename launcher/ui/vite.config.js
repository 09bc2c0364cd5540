import { sveltekit } from '@sveltejs/kit/vite';
import { svelteTesting } from '@testing-library/svelte/vite';
import { defineConfig } from 'vite';

export default defineConfig({
  plugins: [sveltekit(), svelteTesting()],
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.js'],
    // A bound on a hung test, not a speed check: the first import of a module is transformed on
    // demand, which takes seconds on a busy machine.
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // Tests find elements by the class names the stylesheets declare.
    css: { modules: { classNameStrategy: 'non-scoped' } },
  },
});
