// expo-linking's native module on the desktop: the link the app was started
// with and every later one come from React Native's Linking, that is from
// the host's `tavrone://` links, not from the page's own address.
import { Linking } from '../linking.js';

let current = null;
Linking.getInitialURL().then((url) => {
  if (current == null) current = url;
});

const ExpoLinking = {
  // The latest link known; null until the start-up link has been asked for.
  getLinkingURL() {
    return current;
  },
  clearInitialURL() {
    current = null;
  },
  addListener(eventName, listener) {
    if (eventName !== 'onURLReceived') return { remove() {} };
    return Linking.addEventListener('url', ({ url }) => {
      current = url;
      listener({ url });
    });
  },
};

export default ExpoLinking;
