// resolveAssetSource(source): a required asset's number becomes {uri, width,
// height, scale}; anything else passes through as React Native does.
import { assetUri, getAssetByID } from './asset_registry.js';

export default function resolveAssetSource(source) {
  if (typeof source !== 'number') return source ?? null;
  const asset = getAssetByID(source);
  if (asset == null) return null;
  const scale = asset.scales?.[0] ?? 1;
  return { __packager_asset: true, uri: assetUri(asset, scale), width: asset.width, height: asset.height, scale };
}
