// What expo-linking takes for React Native's Linking: the desktop's, whose
// links are the host's `tavrone://` ones rather than the page's address.
import { Linking } from '../linking.js';

export default Linking;
