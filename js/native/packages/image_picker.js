// react-native-image-picker's platform file on the desktop: the package's
// launchImageLibrary and launchCamera come here, whatever Platform.OS says.
// The library goes through the shell's chooser and transcoding (upright,
// sRGB, fitted to maxWidth by maxHeight, JPEG at the asked quality, PNG for
// PNG and WebP files, a GIF as it is); there is no camera, which the
// package's own error code says. Results keep the package's shape and are
// also given to the callback, as the package does.
import { pickImages, qualityOf } from './picker.js';

function answer(result, callback) {
  if (callback) callback(result);
  return result;
}

export async function imageLibrary(options = {}, callback) {
  const mediaType = options.mediaType ?? 'photo';
  if (mediaType !== 'photo' && mediaType !== 'mixed') {
    return answer({ errorCode: 'others', errorMessage: 'Only photos can be picked on this computer' }, callback);
  }
  const limit = options.selectionLimit ?? 1;
  let images;
  try {
    images = await pickImages({
      multiple: limit !== 1,
      limit: limit > 1 ? limit : 0,
      maxWidth: options.maxWidth ?? 0,
      maxHeight: options.maxHeight ?? 0,
      quality: qualityOf(options.quality),
      base64: Boolean(options.includeBase64),
    });
  } catch (error) {
    return answer({ errorCode: 'others', errorMessage: error?.message ?? String(error) }, callback);
  }
  if (images == null) return answer({ didCancel: true }, callback);
  return answer(
    {
      didCancel: false,
      assets: images.map((image) => ({
        uri: image.uri,
        width: image.width,
        height: image.height,
        fileName: image.fileName,
        fileSize: image.fileSize,
        type: image.type,
        ...(options.includeBase64 ? { base64: image.base64 } : {}),
      })),
    },
    callback,
  );
}

export async function camera(_options, callback) {
  return answer({ errorCode: 'camera_unavailable', errorMessage: 'This computer has no camera the app can use' }, callback);
}
