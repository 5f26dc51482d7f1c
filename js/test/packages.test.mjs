import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';
import { packageModule } from '../toolchain/packages.mjs';

const at = (file) => path.join('/apps/demo/node_modules', file);

test('each package\'s way to its native half, and only that, is the shell\'s', () => {
  const rows = [
    [at('expo-secure-store/build/SecureStore.js'), './ExpoSecureStore', 'expo_secure_store.js'],
    [at('react-native-keychain/lib/module/index.js'), './NativeKeychainManager', 'keychain_manager.js'],
    [at('react-native-keychain/lib/commonjs/index.js'), './NativeKeychainManager', 'keychain_manager.js'],
    [at('expo-image-picker/src/ImagePicker.ts'), './ExponentImagePicker', 'expo_image_picker.js'],
    [at('react-native-image-picker/src/index.ts'), './platforms/web', 'image_picker.js'],
    [at('react-native-image-picker/src/index.ts'), './platforms/native', 'image_picker.js'],
    [at('expo-clipboard/build/Clipboard.js'), './ExpoClipboard', 'expo_clipboard.js'],
    [at('expo-clipboard/build/Clipboard.js'), './ExpoClipboard.web.js', 'expo_clipboard.js'],
    [at('expo-file-system/src/File.ts'), './ExpoFileSystem', 'expo_file_system.js'],
    [at('expo-file-system/src/Paths.ts'), './ExpoFileSystem.web.ts', 'expo_file_system.js'],
    [at('expo-file-system/src/internal/FileSystemWatcher.ts'), '../ExpoFileSystem', 'expo_file_system.js'],
    [at('expo-file-system/src/ExpoFileSystem.types.ts'), './ExpoFileSystem.types', null],
    [at('expo-file-system/src/legacy/FileSystem.ts'), './ExponentFileSystem', 'expo_file_system_legacy.js'],
    [at('expo-file-system/src/legacy/ExponentFileSystem.ts'), './ExponentFileSystemShim', null],
    [at('expo-secure-store/build/SecureStore.js'), './SecureStore', null],
    // The paste button's own file, whose name starts as the module's does.
    [at('expo-clipboard/build/ClipboardPasteButton.js'), './ExpoClipboardPasteButton', null],
    [at('expo-image-picker/src/ImagePicker.ts'), './utils', null],
    [at('some-other/build/index.js'), './ExpoSecureStore', null],
    ['/apps/demo/ExpoSecureStore/App.js', './ExpoSecureStore', null],
  ];
  for (const [importer, specifier, file] of rows) {
    const found = packageModule(importer, specifier);
    assert.equal(found && path.basename(found), file, `${importer} ${specifier}`);
  }
});
