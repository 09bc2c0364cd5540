// Every view is built in the web view: nothing is rendered on a server or in advance.
export const ssr = false;
export const prerender = false;
