import { AppRegistry } from 'react-native';
import { App } from './App.jsx';
import { startDeepLinks } from './deep_links.js';

// Links may arrive before the first render; listen from the first moment.
startDeepLinks();

AppRegistry.registerComponent('tavrone', () => App);
