// PLACEHOLDER until the localisation module lands: only the English texts the page shell shows, so
// that the shell can be built and tested on its own. Replace this whole file at merge.

const en = {
  settings: {
    title: 'Settings',
    launcher: 'Launcher',
    notifications: {
      title: 'Notifications',
      description: 'Enable notifications such as new game/launcher update, game notifications and etc',
    },
    profileType: {
      title: 'Profile style',
      description: 'Launcher has several profile styles, choose what you like most!',
      firstType: 'Launcher style 1',
      secondType: 'Launcher style 2',
      thirdType: 'Geometry Dash style',
    },
    language: {
      title: 'Launcher language',
      description: 'Choose language you know most',
    },
    versions: {
      launcher: 'Version %1$s',
      checkUpdates: 'Check updates',
    },
    themes: {
      title: 'Launcher theme',
      description: 'Choose theme you like most!',
      default: 'Default',
    },
    accentColor: {
      title: 'System color',
      description: 'Should launcher use accent color or keep default one',
    },
  },
};

export const languageTables = { en, ru: en, fr: en, bm: en, vi: en, tt: en, de: en };

export function printf(format, ...args) {
  return String(format).replace(/%(\d+)\$s/g, (whole, n) => {
    const value = args[Number(n) - 1];
    return value === undefined ? whole : String(value);
  });
}

export function getPluralType() {
  return 2;
}

export function timeConverter(timestamp) {
  return String(timestamp);
}
