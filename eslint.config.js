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
    files: ['**/*.test.js', 'launcher/ui/src/test/**'],
    languageOptions: { globals: { ...globals.node } },
  },
  {
    files: ['launcher/ui/*.config.js'],
    languageOptions: { globals: { ...globals.node } },
  },
];
