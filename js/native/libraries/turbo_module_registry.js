import { TurboModuleRegistry } from '../native_modules.js';

export const get = TurboModuleRegistry.get;
export const getEnforcing = TurboModuleRegistry.getEnforcing;
