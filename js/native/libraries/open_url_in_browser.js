// React Native's developer tools open their links in the desktop's browser;
// here that is what Linking.openURL does for http and https.
import { Linking } from '../linking.js';

export default function openURLInBrowser(url) {
  Linking.openURL(url).catch((error) => console.warn(`Cannot open ${url}: ${error.message}`));
}
