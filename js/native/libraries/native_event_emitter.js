import { NativeEventEmitter } from '../event_emitter.js';

export default NativeEventEmitter;
