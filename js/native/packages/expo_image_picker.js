// expo-image-picker's native module on the desktop: the package's own
// functions (its option checks, its errors) run unchanged and reach the
// shell's chooser and transcoding through here. The picture comes back
// upright (its orientation applied), in sRGB, re-encoded: PNG for PNG and
// WebP files, the GIF as it is, JPEG at the asked quality otherwise. A
// desktop asks no permission for the user's own pictures, so every
// permission answers granted; there is no camera, so the camera function is
// absent and the package throws its own UnavailabilityError.
import { pickImages, qualityOf } from './picker.js';

const granted = () => ({ status: 'granted', expires: 'never', granted: true, canAskAgain: true });

function wantsImages(mediaTypes) {
  if (mediaTypes == null) return true;
  const types = Array.isArray(mediaTypes) ? mediaTypes : [mediaTypes];
  return types.some((type) => type === 'images' || type === 'livePhotos' || type === 'Images' || type === 'All');
}

const ExponentImagePicker = {
  async launchImageLibraryAsync(options = {}) {
    if (!wantsImages(options.mediaTypes)) {
      const error = new Error('Only images can be picked on this computer');
      error.code = 'ERR_INVALID_MEDIA_TYPE';
      throw error;
    }
    const multiple = Boolean(options.allowsMultipleSelection);
    const images = await pickImages({
      multiple,
      limit: multiple && options.selectionLimit > 0 ? options.selectionLimit : 0,
      quality: qualityOf(options.quality),
      base64: Boolean(options.base64),
    });
    if (images == null) return { canceled: true, assets: null };
    return {
      canceled: false,
      assets: images.map((image) => ({
        uri: image.uri,
        assetId: null,
        width: image.width,
        height: image.height,
        type: 'image',
        fileName: image.fileName,
        fileSize: image.fileSize,
        mimeType: image.type,
        // The picture comes back upright, so the only tag that holds for
        // its pixels is the orientation.
        exif: options.exif ? { Orientation: 1 } : null,
        base64: options.base64 ? image.base64 : null,
        duration: null,
      })),
    };
  },
  async getCameraPermissionsAsync() {
    return granted();
  },
  async requestCameraPermissionsAsync() {
    return granted();
  },
  async getMediaLibraryPermissionsAsync() {
    return { ...granted(), accessPrivileges: 'all' };
  },
  async requestMediaLibraryPermissionsAsync() {
    return { ...granted(), accessPrivileges: 'all' };
  },
};

export default ExponentImagePicker;
