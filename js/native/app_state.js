// AppState: react-native-web's "change" (the page's visibility) and
// "memoryWarning", plus "focus" and "blur" from the window's focus, which the
// host reports as "appStateFocusChange" with a boolean, as Android does.
import { AppState as WebAppState } from 'react-native-web';
import { DeviceEventEmitter } from './event_emitter.js';

const kFocusEvent = 'appStateFocusChange';

export const AppState = {
  get currentState() {
    return WebAppState.currentState;
  },
  get isAvailable() {
    return WebAppState.isAvailable;
  },
  addEventListener(type, handler) {
    if (type === 'focus' || type === 'blur') {
      const wanted = type === 'focus';
      return DeviceEventEmitter.addListener(kFocusEvent, (hasFocus) => {
        if (Boolean(hasFocus) === wanted) handler();
      });
    }
    const subscription = WebAppState.addEventListener(type, handler);
    return subscription ?? { remove() {} };
  },
};

export default AppState;
