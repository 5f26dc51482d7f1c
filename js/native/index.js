// `react-native` inside tavrone's web view: the components and APIs of
// react-native-web, with the native-module side served by the host.
export * from 'react-native-web';
export { NativeModules, TurboModuleRegistry } from './native_modules.js';
export { DeviceEventEmitter, NativeEventEmitter } from './event_emitter.js';
import './app_registry.js';
