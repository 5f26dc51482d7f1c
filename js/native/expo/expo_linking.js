// expo-linking's native module on the desktop: the link the app was started
// with and every later one come from React Native's Linking, that is from
// the host's `tavrone://` links, not from the page's own address.
import { Linking } from '../linking.js';

let current = null;
let cleared = false;
const initial = Linking.getInitialURL().then((url) => {
  if (current == null && !cleared) current = url;
  return url;
});

const ExpoLinking = {
  // The latest link known; null until the start-up link has been asked for.
  getLinkingURL() {
    return current;
  },
  clearInitialURL() {
    current = null;
    cleared = true;
  },
  // The start-up link is the host's answer to a question, which comes after
  // the first render: a listener that came before it hears it as the first
  // link, so useURL() shows it as on a phone.
  addListener(eventName, listener) {
    if (eventName !== 'onURLReceived') return { remove() {} };
    let removed = false;
    const before = current;
    initial.then((url) => {
      if (!removed && !cleared && before == null && url != null && current === url) listener({ url });
    });
    const subscription = Linking.addEventListener('url', ({ url }) => {
      current = url;
      listener({ url });
    });
    return {
      remove() {
        removed = true;
        subscription.remove();
      },
    };
  },
};

export default ExpoLinking;
