// `react-native` inside tavrone's web view: the components and APIs of
// react-native-web, with the native-module side and the desktop's own
// services (links, dialogs, back key, colour scheme, clipboard, focus) served by the host.
export * from 'react-native-web';
export { NativeModules, TurboModuleRegistry } from './native_modules.js';
export { DeviceEventEmitter, NativeEventEmitter } from './event_emitter.js';
export { Linking } from './linking.js';
export { Alert } from './alert.js';
export { BackHandler } from './back_handler.js';
export { Clipboard } from './clipboard.js';
export { AppState } from './app_state.js';
export { default as AssetRegistry } from './libraries/asset_registry.js';
export { default as codegenNativeComponent } from './libraries/codegen_native_component.js';
export { default as codegenNativeCommands } from './libraries/codegen_native_commands.js';
export { Appearance, useColorScheme } from './appearance.js';
import './app_registry.js';
export * from './platform_apis.js';
