// React Native's asset registry, shared with react-native-web's Image (one
// table for both, so a required image's number is what Image understands).
// A font is also declared to the page as an @font-face named after its file
// and by the names the font gives itself: icon sets name their font by one
// of these and expect it to be there.
import { getAssetByID, registerAsset as registerImageAsset } from 'react-native-web/dist/modules/AssetRegistry/index.js';

const kFontTypes = new Set(['ttf', 'otf']);

export function assetUri(asset, scale = asset.scales?.[0] ?? 1) {
  const suffix = scale === 1 ? '' : `@${scale}x`;
  return `${asset.httpServerLocation}/${asset.name}${suffix}.${asset.type}`;
}

export function fontFaceRule(asset) {
  const format = asset.type === 'otf' ? 'opentype' : 'truetype';
  return [asset.name, ...(asset.fontNames ?? [])]
    .map((family) => `@font-face{font-family:${JSON.stringify(family)};src:url(${JSON.stringify(assetUri(asset))}) format("${format}");font-display:block}`)
    .join('');
}

function declareFont(asset, doc = globalThis.document) {
  if (doc?.head == null) return;
  const style = doc.createElement('style');
  style.setAttribute('data-asset', asset.name);
  style.textContent = fontFaceRule(asset);
  doc.head.appendChild(style);
}

export function registerAsset(asset) {
  const id = registerImageAsset(asset);
  if (kFontTypes.has(asset.type)) declareFont(asset);
  return id;
}

export { getAssetByID };
export default { registerAsset, getAssetByID };
