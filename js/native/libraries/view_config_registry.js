// Native view configurations: none exist in the web view.
export const customBubblingEventTypes = {};
export const customDirectEventTypes = {};
export function register(name) {
  return name;
}
export function get() {
  return null;
}
export default { customBubblingEventTypes, customDirectEventTypes, register, get };
