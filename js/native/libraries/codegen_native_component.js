// A native component spec has no native view behind it in the web view: the
// libraries that ship one render their `.web` implementation instead, and
// this stand-in renders its children in a plain View if it is ever reached.
import { createElement, forwardRef } from 'react';
import { View } from 'react-native-web';

export default function codegenNativeComponent(name) {
  const Component = forwardRef((props, ref) => createElement(View, { ...props, ref }));
  Component.displayName = name;
  return Component;
}
