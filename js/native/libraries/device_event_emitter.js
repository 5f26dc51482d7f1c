import { DeviceEventEmitter } from '../event_emitter.js';

export default DeviceEventEmitter;
