// The router's current page for components under test; tests move it with `goTo`.
export const page = $state({ url: new URL('quorvane://localhost/') });

export function goTo(path) {
  page.url = new URL(path, 'quorvane://localhost/');
}
