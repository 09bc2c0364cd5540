import adapter from '@sveltejs/adapter-static';

// The native build passes its own folders so that two build trees never share output.
const out = process.env.QV_PAGES_OUT || 'build';
const work = process.env.QV_PAGES_WORK;

/** @type {import('@sveltejs/kit').Config} */
export default {
  kit: {
    adapter: adapter({ pages: out, assets: out, fallback: 'index.html', strict: true }),
    ...(work ? { outDir: work } : {}),
    // The pages are served from the root of a custom-scheme origin; every route falls back to
    // the one index.html, so asset addresses must not depend on the route's depth.
    paths: { relative: false },
    // The page tests' fakes: outside $lib, so that no page can import them.
    alias: { $test: 'src/test' },
  },
};
