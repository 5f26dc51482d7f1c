// Alert as a native dialog over the app window. The host shows title,
// message and up to three buttons, left to right in the order given (the
// last is the default), and answers which was pressed or that the dialog was
// dismissed (Escape or the close button, allowed only when `cancelable`).
import { lookupNativeModule } from './bridge.js';

const kModule = 'AlertManager';
const kMaxButtons = 3;
const kStyles = new Set(['default', 'cancel', 'destructive']);

// What the host is asked to show, and the buttons whose callbacks answer it.
export function alertConfig(title, message, buttons, options) {
  const given = Array.isArray(buttons) && buttons.length > 0 ? buttons.slice(0, kMaxButtons) : [{ text: 'OK' }];
  const shown = given.map((button) => ({
    text: button?.text == null || button.text === '' ? 'OK' : String(button.text),
    style: kStyles.has(button?.style) ? button.style : 'default',
  }));
  return {
    config: {
      title: title == null ? '' : String(title),
      message: message == null ? '' : String(message),
      buttons: shown,
      cancelable: options?.cancelable === true,
    },
    buttons: given,
  };
}

// Calls what the answer names; a press on a button without onPress does
// nothing more than close the dialog.
export function deliverAlertResult(result, buttons, options) {
  if (result?.action === 'buttonClicked') {
    const button = buttons[result.index];
    button?.onPress?.(button?.text);
  } else if (result?.action === 'dismissed') {
    options?.onDismiss?.();
  }
}

function report(error) {
  console.error(`Alert could not be shown: ${error?.message ?? error}`);
}

export const Alert = {
  alert(title, message, buttons, options) {
    const { config, buttons: given } = alertConfig(title, message, buttons, options);
    const module = lookupNativeModule(kModule);
    if (module == null) {
      // A plain browser: its own dialog, with the first button's callback.
      globalThis.alert?.([config.title, config.message].filter(Boolean).join('\n\n'));
      deliverAlertResult({ action: 'buttonClicked', index: given.length - 1 }, given, options);
      return;
    }
    module.showAlert(config).then((result) => deliverAlertResult(result, given, options), report);
  },
  // React Native offers a text prompt on iOS only; here the page's prompt
  // dialog (titled with the app's name by the host) stands in for it.
  prompt(title, message, callbackOrButtons, _type, defaultValue) {
    const text = globalThis.prompt?.([title, message].filter(Boolean).join('\n\n'), defaultValue ?? '');
    if (typeof callbackOrButtons === 'function') {
      if (text != null) callbackOrButtons(text);
      return;
    }
    if (!Array.isArray(callbackOrButtons)) return;
    const cancel = callbackOrButtons.find((button) => button?.style === 'cancel');
    const accept = callbackOrButtons.filter((button) => button?.style !== 'cancel').at(-1);
    if (text == null) cancel?.onPress?.();
    else accept?.onPress?.(text);
  },
};

export default Alert;
