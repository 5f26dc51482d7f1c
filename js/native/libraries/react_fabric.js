// The Fabric renderer's handles: the web view renders through the DOM, and a
// ref is the element itself.
export function findHostInstance_DEPRECATED(instance) {
  return instance ?? null;
}
export function findNodeHandle(instance) {
  return instance ?? null;
}
export function getNodeFromPublicInstance(instance) {
  return instance ?? null;
}
export function getNativeTagFromPublicInstance() {
  return null;
}
export default { findHostInstance_DEPRECATED, findNodeHandle, getNodeFromPublicInstance, getNativeTagFromPublicInstance };
