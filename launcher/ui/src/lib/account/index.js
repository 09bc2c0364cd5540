// The account session.
//
//   checkSession()            the session check the root layout runs once at start, after theme and
//                             accent colour and before the launcher version check; returns at once,
//                             nothing waits for it (also exported as checkIfPlayerIsLoggedIn)
//   logout()                  clears `username`, `auth`, `color` and `accountID`
//   login(userName, password) the login page's action (see session.svelte.js)
//   isLoggedIn()              whether the stored `auth` is non-empty
//   loginState                the shared in-flight state of the login page
export {
  checkIfPlayerIsLoggedIn,
  checkIfPlayerIsLoggedIn as checkSession,
  isLoggedIn,
  login,
  loginErrorReason,
  loginRequestBody,
  loginState,
  logout,
} from './session.svelte.js';
