import { monthNames } from './months.js';

// English: the reference table. Every other table has exactly these keys in this order.
export default {
  mainPage: 'Hi %1$s!',
  guest: 'guest',
  notifications: {
    gameInstalled: {
      title: 'Game was installed',
      description: 'Game was successfully installed!',
    },
    gameUpdated: {
      title: 'Game was updated',
      description: 'Game was successfully updated!',
    },
    gameDeleted: {
      title: 'Game was deleted',
      description: 'Game was successfully deleted...',
    },
    foundUpdate: {
      title: 'New game update',
      description: 'Launcher found new update for game!',
    },
    new: 'New notifications',
    unknown: {
      title: 'Unknown notification',
      description: 'You received unknown notification 🤨',
    },
    // Suffix = plural type of the count (getPluralType).
    several: {
      'title-1': '%1$s new notification',
      'title-2': '%1$s new notifications',
      'title-3': '%1$s new notifications',
      'description-1': 'You received %1$s new notification!',
      'description-2': 'You received %1$s new notifications!',
      'description-3': 'You received %1$s new notifications!',
    },
    first: {
      levelRated: {
        title: 'Your level was rated',
        // Suffix = plural type of the number of stars.
        'description-1': 'Congratulations! Your level %1$s was rated with %2$s star 🎉',
        'description-2': 'Congratulations! Your level %1$s was rated with %2$s stars 🎉',
        'description-3': 'Congratulations! Your level %1$s was rated with %2$s stars 🎉',
      },
      levelUnrated: {
        title: 'Your level was unrated',
        description: 'Your level %1$s lost rate 😢',
      },
    },
    // Suffix = ban kind: 0 unnamed, 1 players leaderboard, 2 creators leaderboard,
    // 3 uploading levels, 4 commenting levels, 5 whole account.
    second: {
      unbanned: {
        title: 'You were unbanned',
        'description-0': 'You were unbanned in unknown for launcher thing! 🥳',
        'description-1': 'You were unbanned from players leaderboard! 🥳',
        'description-2': 'You were unbanned from creators leaderboard! 🥳',
        'description-3': 'Moderator unbanned uploading levels to you! 🥳',
        'description-4': 'Moderator unbanned commenting levels to you! 🥳',
        'description-5': 'Moderator unbanned your account! 🥳',
      },
      banned: {
        title: 'You were banned',
        'description-0': 'You were banned in unknown for launcher thing! 😭',
        'description-1': 'You were banned from players leaderboard! 😭',
        'description-2': 'You were banned from creators leaderboard! 😭',
        'description-3': 'Moderator banned uploading levels to you! 😭',
        'description-4': 'Moderator banned commenting levels to you! 😭',
        'description-5': 'Moderator banned your account! 😭',
      },
    },
    third: {
      title: 'New clan join request',
      description: 'Someone sent join request to your clan %1$s! 😊',
    },
    fourth: {
      joined: {
        title: 'Someone joined clan',
        description: 'Someone joined your clan %1$s! 😱',
      },
      left: {
        title: 'Someone left clan',
        description: 'One of members of your clan %1$s left it! 😔',
      },
    },
    fifth: {
      title: 'You were kicked',
      description: 'You were kicked from clan %1$s by its owner! 😔',
    },
    sixth: {
      accepted: {
        title: 'Join request was accepted',
        description: 'Owner of clan %1$s accepted your join request! 😀',
      },
      denied: {
        title: 'Join request was denied',
        description: 'Owner of clan %1$s denied your join request! 😥',
      },
    },
  },
  settings: {
    title: 'Settings',
    launcher: 'Launcher',
    notifications: {
      title: 'Notifications',
      description:
        'Enable notifications such as new game/launcher update, game notifications and etc',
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
      game: '%1$s',
      checkUpdates: 'Check updates',
      notInstalled: 'Not installed',
    },
    intervals: {
      every10Minutes: 'Every 10 minutes',
      every30Minutes: 'Every 30 minutes',
      every1Hour: 'Every hour',
      every6Hours: 'Every 6 hours',
      onlyAtStartup: 'Only at startup',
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
    game: 'Game',
    gameFolder: {
      title: 'Game folder',
      description: 'Open game folder',
    },
    filesIntegrity: {
      title: 'Files integrity',
      description: 'Verify integrity of game files',
    },
    deleteGame: {
      title: 'Delete game',
      description: 'Delete game files from your computer',
    },
    updatesInterval: {
      title: 'Checking updates',
      description: 'How often launcher will check game updates',
    },
    username: 'Username',
    password: 'Password',
    loginButton: 'Login to account',
    error: {
      wrongLoginOrPassword: 'Wrong username or password!',
      activateAccount: 'Activate your account!',
      unexpectedError: 'Unexpected error!',
    },
    logout: {
      title: 'Logout',
      description: 'Are you sure you want to logout?',
      button: 'Logout',
    },
  },
  months: monthNames(
    [
      'january',
      'february',
      'march',
      'april',
      'may',
      'june',
      'july',
      'august',
      'september',
      'october',
      'november',
      'december',
    ],
    ['jan', 'feb', 'mar', 'apr', 'may', 'jun', 'jul', 'aug', 'sep', 'oct', 'nov', 'dec'],
  ),
};
