// The rest of react-native's public names. Where the desktop has a meaning
// for one it works (animated-value hooks, the version, the root tag, section
// lists, platform colours); the APIs of one phone platform are present as
// React Native ships them on the other: they warn in a development build and
// do nothing, so an app that calls one behind a Platform check, or forgot
// to, keeps running.
import { createContext, createElement, forwardRef, useRef } from 'react';
import { Animated, Dimensions, View, Text } from 'react-native-web';
// react-native-web's own modules by their CommonJS names, which Node reads
// (the unit tests); the bundle takes the ES modules of the same files.
import AnimatedColorModule from 'react-native-web/dist/cjs/vendor/react-native/Animated/nodes/AnimatedColor.js';
import VirtualizedSectionListModule from 'react-native-web/dist/cjs/vendor/react-native/VirtualizedSectionList/index.js';
import TextAncestorContextModule from 'react-native-web/dist/cjs/exports/Text/TextAncestorContext.js';
import { DeviceEventEmitter, EventEmitter } from './event_emitter.js';
import codegenNativeComponent from './libraries/codegen_native_component.js';

const unwrap = (module) => (typeof module === 'object' && module !== null && 'default' in module ? module.default : module);
const AnimatedColor = unwrap(AnimatedColorModule);
const VirtualizedSectionListImpl = unwrap(VirtualizedSectionListModule);
const TextAncestorContext = unwrap(TextAncestorContextModule);

export { registerCallableModule } from './bridge.js';
export { EventEmitter };

// The React Native release whose JavaScript API this stand-in follows, in
// the shape React Native exports it (and the older `version` object).
export class ReactNativeVersion {
  static major = 0;
  static minor = 87;
  static patch = 0;
  static prerelease = null;
  static version = Object.freeze({ major: 0, minor: 87, patch: 0, prerelease: null });

  static getVersionString() {
    return `${this.major}.${this.minor}.${this.patch}${this.prerelease != null ? `-${this.prerelease}` : ''}`;
  }
}

const warned = new Set();
function unavailable(api, member) {
  if (typeof __DEV__ !== 'undefined' && __DEV__ && !warned.has(`${api}.${member}`)) {
    warned.add(`${api}.${member}`);
    console.warn(`${api}.${member} is not available on the desktop`);
  }
}

// An object whose every listed method warns once and answers `answer`.
function platformOnly(api, methods, constants = {}) {
  const object = { ...constants };
  for (const [name, answer] of Object.entries(methods)) {
    object[name] = (...args) => {
      unavailable(api, name);
      return typeof answer === 'function' ? answer(...args) : answer;
    };
  }
  return Object.freeze(object);
}

// A component of one phone platform: its children, laid out as a View.
function platformOnlyComponent(name) {
  const Component = forwardRef((props, ref) => {
    unavailable(name, 'render');
    return createElement(View, { ...props, ref });
  });
  Component.displayName = name;
  return Component;
}

export function useAnimatedValue(initialValue, config) {
  const ref = useRef(null);
  if (ref.current == null) ref.current = new Animated.Value(initialValue, config);
  return ref.current;
}

export function useAnimatedValueXY(initialValue, config) {
  const ref = useRef(null);
  if (ref.current == null) ref.current = new Animated.ValueXY(initialValue, config);
  return ref.current;
}

export function useAnimatedColor(initialValue, config) {
  const ref = useRef(null);
  if (ref.current == null) ref.current = new AnimatedColor(initialValue, config);
  return ref.current;
}

export const RootTagContext = createContext(0);
RootTagContext.displayName = 'RootTagContext';

export const VirtualizedSectionList = VirtualizedSectionListImpl;
export const unstable_TextAncestorContext = TextAncestorContext;
export const unstable_NativeText = Text;
export const unstable_NativeView = View;
export const unstable_DEFAULT_INITIAL_NUM_TO_RENDER = 10;

// The web view has its own names for the desktop theme's colours; the
// names of the phone platforms that mean the same are mapped to them.
const kSystemColors = [
  'AccentColor', 'AccentColorText', 'ActiveText', 'ButtonBorder', 'ButtonFace', 'ButtonText', 'Canvas',
  'CanvasText', 'Field', 'FieldText', 'GrayText', 'Highlight', 'HighlightText', 'LinkText', 'Mark', 'MarkText',
  'SelectedItem', 'SelectedItemText', 'VisitedText',
];
const kPhoneColors = {
  label: 'CanvasText', labelcolor: 'CanvasText', systembackground: 'Canvas', systembackgroundcolor: 'Canvas',
  secondarylabel: 'GrayText', secondarylabelcolor: 'GrayText', placeholdertext: 'GrayText',
  placeholdertextcolor: 'GrayText', link: 'LinkText', linkcolor: 'LinkText', systemblue: 'AccentColor',
  systembluecolor: 'AccentColor', tintcolor: 'AccentColor', separator: 'GrayText', separatorcolor: 'GrayText',
  '?android:attr/textcolor': 'CanvasText', '?android:attr/textcolorprimary': 'CanvasText',
  '?android:attr/textcolorsecondary': 'GrayText', '?android:attr/colorbackground': 'Canvas',
  '?android:attr/coloraccent': 'AccentColor', '?attr/coloraccent': 'AccentColor',
  '?attr/colorprimary': 'AccentColor', '?android:attr/colorprimary': 'AccentColor',
  '@android:color/white': 'white', '@android:color/black': 'black',
};

// The first name the desktop knows; CanvasText when it knows none, so text
// stays readable in both themes.
export function PlatformColor(...names) {
  for (const name of names) {
    const key = String(name).toLowerCase();
    const system = kSystemColors.find((color) => color.toLowerCase() === key);
    if (system) return system;
    if (kPhoneColors[key]) return kPhoneColors[key];
  }
  return 'CanvasText';
}

export function DynamicColorIOS(tuple) {
  unavailable('DynamicColorIOS', 'call');
  return tuple?.light;
}

export function requireNativeComponent(name) {
  return codegenNativeComponent(name);
}

export const NativeAppEventEmitter = DeviceEventEmitter;

export const NativeComponentRegistry = Object.freeze({
  get: (name) => codegenNativeComponent(name),
  getWithFallback_DEPRECATED: (name) => codegenNativeComponent(name),
  setRuntimeConfigProvider() {},
  unstable_hasStaticViewConfig: () => false,
});

export const DeviceInfo = Object.freeze({
  getConstants() {
    return { Dimensions: { window: Dimensions.get('window'), screen: Dimensions.get('screen') } };
  },
});

export const DevSettings = Object.freeze({
  addMenuItem() {},
  reload() {
    if (typeof __DEV__ !== 'undefined' && __DEV__) globalThis.location?.reload();
  },
  onFastRefresh() {},
});

export const DevMenu = Object.freeze({ show() {} });

export const Systrace = Object.freeze({
  isEnabled: () => false,
  setEnabled() {},
  beginEvent() {},
  endEvent() {},
  beginAsyncEvent: () => 0,
  endAsyncEvent() {},
  counterEvent() {},
});

export const Networking = Object.freeze({
  addListener: (type, listener) => DeviceEventEmitter.addListener(type, listener),
  removeListeners() {},
  sendRequest() {
    unavailable('Networking', 'sendRequest (use fetch)');
  },
  abortRequest() {},
  clearCookies(callback) {
    if (typeof callback === 'function') callback(false);
  },
});

export const UTFSequence = Object.freeze({
  BOM: '\ufeff',
  BULLET: '\u2022',
  BULLET_SP: '\u00a0\u2022\u00a0',
  MIDDOT: '\u00b7',
  MIDDOT_SP: '\u00a0\u00b7\u00a0',
  MIDDOT_KATAKANA: '\u30fb',
  MDASH: '\u2014',
  MDASH_SP: '\u00a0\u2014\u00a0',
  NDASH: '\u2013',
  NDASH_SP: '\u00a0\u2013\u00a0',
  NEWLINE: '\n',
  NBSP: '\u00a0',
  PIZZA: '\ud83c\udf55',
  TRIANGLE_LEFT: '\u25c0',
  TRIANGLE_RIGHT: '\u25b6',
});

export const ActionSheetIOS = platformOnly('ActionSheetIOS', {
  showActionSheetWithOptions: undefined,
  showShareActionSheetWithOptions: undefined,
  dismissActionSheet: undefined,
});

export const PermissionsAndroid = platformOnly(
  'PermissionsAndroid',
  {
    check: Promise.resolve(false),
    request: Promise.resolve('denied'),
    requestMultiple: (permissions) =>
      Promise.resolve(Object.fromEntries((permissions ?? []).map((permission) => [permission, 'denied']))),
  },
  {
    PERMISSIONS: Object.freeze({}),
    RESULTS: Object.freeze({ GRANTED: 'granted', DENIED: 'denied', NEVER_ASK_AGAIN: 'never_ask_again' }),
  },
);

export const PushNotificationIOS = platformOnly(
  'PushNotificationIOS',
  {
    presentLocalNotification: undefined,
    scheduleLocalNotification: undefined,
    cancelAllLocalNotifications: undefined,
    removeAllDeliveredNotifications: undefined,
    getDeliveredNotifications: undefined,
    removeDeliveredNotifications: undefined,
    setApplicationIconBadgeNumber: undefined,
    getApplicationIconBadgeNumber: undefined,
    cancelLocalNotifications: undefined,
    getScheduledLocalNotifications: undefined,
    addEventListener: () => ({ remove() {} }),
    removeEventListener: undefined,
    requestPermissions: Promise.resolve({ alert: false, badge: false, sound: false }),
    abandonPermissions: undefined,
    checkPermissions: undefined,
    getInitialNotification: Promise.resolve(null),
    getAuthorizationStatus: undefined,
  },
  { FetchResult: Object.freeze({ NewData: 'UIBackgroundFetchResultNewData', NoData: 'UIBackgroundFetchResultNoData', ResultFailed: 'UIBackgroundFetchResultFailed' }) },
);

export const Settings = platformOnly('Settings', {
  get: undefined,
  set: undefined,
  watchKeys: -1,
  clearWatch: undefined,
});

export const ToastAndroid = platformOnly(
  'ToastAndroid',
  { show: undefined, showWithGravity: undefined, showWithGravityAndOffset: undefined },
  { SHORT: 0, LONG: 1, TOP: 0, BOTTOM: 1, CENTER: 2 },
);

export const DrawerLayoutAndroid = platformOnlyComponent('DrawerLayoutAndroid');
export const ProgressBarAndroid = platformOnlyComponent('ProgressBarAndroid');

export function usePressability() {
  return {};
}

// Experimental names of React Native's: laid out as plain views.
export const VirtualViewMode = Object.freeze({ Visible: 0, Prerender: 1, Hidden: 2 });
export const unstable_VirtualView = forwardRef((props, ref) => createElement(View, { ...props, ref }));
export const experimental_LayoutConformance = ({ children }) => children ?? null;
export const unstable_VirtualColumn = forwardRef(({ items = [], renderItem, ...props }, ref) =>
  createElement(View, { ...props, ref }, items.map((item, index) => renderItem?.(item, index) ?? null)),
);
export const unstable_VirtualRow = forwardRef(({ items = [], renderItem, style, ...props }, ref) =>
  createElement(View, { ...props, ref, style: [{ flexDirection: 'row' }, style] }, items.map((item, index) => renderItem?.(item, index) ?? null)),
);
export const unstable_VirtualColumnGenerator = unstable_VirtualColumn;
export class unstable_VirtualArray {
  constructor(items = []) {
    this.items = Array.from(items);
  }
  get size() {
    return this.items.length;
  }
  at(index) {
    return this.items[index];
  }
}
export function unstable_createVirtualCollectionView(layout) {
  return layout === 'row' ? unstable_VirtualRow : unstable_VirtualColumn;
}
export function unstable_getScrollParent(node) {
  for (let at = node?.parentElement; at != null; at = at.parentElement) {
    const { overflowY, overflowX } = globalThis.getComputedStyle?.(at) ?? {};
    if (/(auto|scroll)/.test(`${overflowY} ${overflowX}`)) return at;
  }
  return null;
}
