// Packages whose native half the shell provides. Such a package's own
// JavaScript (its checks, defaults, errors and result shapes) stays as
// published; only the file through which it reaches its native module, or
// its web fallback, is the shell's (js/native/packages/), where the
// package's calls go to the shell's own modules: TavStore for the secure
// storage packages, TavImagePicker for the image pickers, the desktop
// clipboard for expo-clipboard, the app's own folders (TavFiles) for
// expo-file-system.
//
// Each entry matches a relative import made by one of the package's own
// files: the importer's folder inside the package and the specifier.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const packagesDir = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'native', 'packages');

const inPackage = (name, folders) =>
  new RegExp(`[\\\\/]node_modules[\\\\/]${name.replace('/', '[\\\\/]')}[\\\\/](${folders})[\\\\/]`);

export const kPackageModules = [
  {
    // requireNativeModule('ExpoSecureStore'); its web file has no store.
    importer: inPackage('expo-secure-store', 'build|src'),
    path: /^\.\/ExpoSecureStore(\.web)?(\.[jt]s)?$/,
    file: 'expo_secure_store.js',
  },
  {
    // TurboModuleRegistry.getEnforcing('RNKeychainManager').
    importer: inPackage('react-native-keychain', 'lib[\\\\/]module|lib[\\\\/]commonjs|src'),
    path: /^\.\/NativeKeychainManager(\.[jt]s)?$/,
    file: 'keychain_manager.js',
  },
  {
    // requireNativeModule('ExponentImagePicker'); its web file reads an
    // <input type=file>.
    importer: inPackage('expo-image-picker', 'build|src'),
    path: /^\.\/ExponentImagePicker(\.web)?(\.[jt]s)?$/,
    file: 'expo_image_picker.js',
  },
  {
    // Both of the package's platform files: on the web (which is what
    // Platform.OS says in the window) it would read an <input type=file>.
    importer: inPackage('react-native-image-picker', 'src|lib[\\\\/]module|lib[\\\\/]commonjs'),
    path: /^\.\/platforms\/(web|native)(\.[jt]s)?$/,
    file: 'image_picker.js',
  },
  {
    // requireNativeModule('ExpoClipboard'); its web file asks
    // navigator.clipboard, which the window refuses to the page.
    importer: inPackage('expo-clipboard', 'build|src'),
    path: /^\.\/ExpoClipboard(\.web)?(\.[jt]s)?$/,
    file: 'expo_clipboard.js',
  },
  {
    // requireNativeModule('FileSystem'), imported by the package's File,
    // Directory and Paths (and its watcher, a folder below); its web file
    // has none of the methods they call.
    importer: inPackage('expo-file-system', 'build|src'),
    path: /^\.\.?\/ExpoFileSystem(\.web)?(\.[jt]s)?$/,
    file: 'expo_file_system.js',
  },
  {
    // The legacy API's requireOptionalNativeModule('ExponentFileSystem'),
    // whose web file is a shim without functions.
    importer: inPackage('expo-file-system', '(build|src)[\\\\/]legacy'),
    path: /^\.\/ExponentFileSystem(\.web)?(\.[jt]s)?$/,
    file: 'expo_file_system_legacy.js',
  },
];

// The shell's file for a relative import made by a package's own file, or
// null when the import is the package's.
export function packageModule(importer, specifier) {
  const entry = kPackageModules.find((candidate) => candidate.importer.test(importer) && candidate.path.test(specifier));
  return entry ? path.join(packagesDir, entry.file) : null;
}
