// One format for the pages of both programs; the plugin is installed with the launcher's pages.
import { createRequire } from 'node:module';

const require = createRequire(new URL('./launcher/ui/package.json', import.meta.url));

export default {
  singleQuote: true,
  printWidth: 100,
  tabWidth: 2,
  trailingComma: 'all',
  plugins: [require.resolve('prettier-plugin-svelte')],
};
