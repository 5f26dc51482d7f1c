// React Native wraps each root in an AppContainer; react-native-web renders
// the root itself, so this one only passes its children through.
import { Fragment, createElement } from 'react';

export default function AppContainer({ children }) {
  return createElement(Fragment, null, children);
}
