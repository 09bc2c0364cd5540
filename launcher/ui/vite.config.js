import { sveltekit } from '@sveltejs/kit/vite';
import { svelteTesting } from '@testing-library/svelte/vite';
import { defineConfig } from 'vite';

export default defineConfig({
    plugins: [sveltekit(), svelteTesting()],
    test: {
        environment: 'jsdom',
        include: ['src/**/*.test.js'],
        // The first test of a file also pays for compiling the modules it imports, which takes
        // seconds on a busy machine; a limit is there to end a hung test, not to time one.
        testTimeout: 30000,
        // Tests find elements by the class names the stylesheets declare.
        css: { modules: { classNameStrategy: 'non-scoped' } },
    },
});
