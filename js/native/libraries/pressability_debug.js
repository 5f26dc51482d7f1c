// The hit-slop debug overlay of React Native's inspector; never on here.
export function isEnabled() {
  return false;
}
export function setEnabled() {}
export function PressabilityDebugView() {
  return null;
}
export default { isEnabled, setEnabled, PressabilityDebugView };
