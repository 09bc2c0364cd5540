// Lint rules for the pages of both programs (launcher/ui and updater/ui). The tools are installed
// with the launcher's page dependencies, so they are resolved from there.
import { createRequire } from 'node:module';

const require = createRequire(new URL('./launcher/ui/package.json', import.meta.url));
const js = require('@eslint/js');
const globals = require('globals');
const svelte = require('eslint-plugin-svelte');

export default [
  { ignores: ['**/node_modules/', 'build*/', 'launcher/ui/.svelte-kit/'] },
  js.configs.recommended,
  ...svelte.configs.recommended,
  {
    files: ['launcher/ui/**/*.{js,svelte}', 'updater/ui/**/*.js.in'],
    languageOptions: {
      ecmaVersion: 'latest',
      sourceType: 'module',
      globals: { ...globals.browser },
    },
  },
  {
    files: ['launcher/ui/**/*.{js,svelte}', 'updater/ui/**/*.js.in'],
    rules: {
      // The language tables leave out keys by destructuring them next to a rest element.
      'no-unused-vars': ['error', { ignoreRestSiblings: true }],
      // The pages are served from the root of their own origin (no base path), so the fixed routes
      // need no resolve().
      'svelte/no-navigation-without-resolve': 'off',
    },
  },
  {
    files: ['**/*.test.js', 'launcher/ui/src/test/**'],
    languageOptions: { globals: { ...globals.node } },
    // The fake router state replaces its URL whole and never changes one in place.
    rules: { 'svelte/prefer-svelte-reactivity': 'off' },
  },
  {
    files: ['launcher/ui/*.config.js'],
    languageOptions: { globals: { ...globals.node } },
  },
];
