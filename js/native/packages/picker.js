// The shell's image picker as the packages' modules use it: the native
// chooser (several files in one showing when asked) and the transcoding of
// TavImagePicker, each image handed to the page as an address of the app's
// own origin, so that it reaches an <Image> or a fetch() as bytes.
import { lookupNativeModule } from '../bridge.js';

// Resolves with null when the user chose nothing, else the images:
// [{uri, width, height, fileName, type, fileSize, base64?}].
export function pickImages(options) {
  const picker = lookupNativeModule('TavImagePicker');
  if (picker == null) return Promise.reject(new Error('The shell has no TavImagePicker module'));
  return picker.pickImages(options);
}

// Quality as the packages give it, 0 to 1; anything else is the best.
export function qualityOf(value) {
  return typeof value === 'number' && value >= 0 && value <= 1 ? value : 1;
}
