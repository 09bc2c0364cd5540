// What both sidebars work out from the stored preferences and the current path.

export const ACTIVE_LINK_COLOR = 'var(--accent-color)';
export const IDLE_LINK_COLOR = '#C7C6CA';

const PROFILE_WORDS = ['gd', 'launcher', 'pellin'];

export function linkColor(linkPath, currentPath) {
  return linkPath === currentPath ? ACTIVE_LINK_COLOR : IDLE_LINK_COLOR;
}

export function isLoggedIn() {
  return (localStorage.getItem('auth') ?? '') !== '';
}

/** The route word of the stored profile style; the default style for a value it does not know. */
export function storedProfileWord() {
  const word = PROFILE_WORDS[Number(localStorage.getItem('profile_type'))];
  return word ?? 'launcher';
}
