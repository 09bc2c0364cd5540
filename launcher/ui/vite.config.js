import { sveltekit } from '@sveltejs/kit/vite';
import { svelteTesting } from '@testing-library/svelte/vite';
import { defineConfig } from 'vite';

export default defineConfig({
    plugins: [sveltekit(), svelteTesting()],
    test: {
        environment: 'jsdom',
        include: ['src/**/*.test.js'],
        // Tests find elements by the class names the stylesheets declare.
        css: { modules: { classNameStrategy: 'non-scoped' } },
    },
});
