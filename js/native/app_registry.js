import { AppRegistry } from 'react-native-web';
import { registerCallableModule } from './bridge.js';

const kDefaultRootId = 'root';

// The host names the root as React Native does, with a `rootTag`; here that
// may be the element itself or its id. Anything else, or an id the page does
// not have, means the page's own root element.
export function resolveRootTag(rootTag, doc = globalThis.document) {
  if (rootTag != null && typeof rootTag === 'object' && rootTag.nodeType === 1) {
    return rootTag;
  }
  if (doc == null) {
    throw new Error('runApplication: there is no document to render into');
  }
  if (typeof rootTag === 'string' || typeof rootTag === 'number') {
    const id = String(rootTag).replace(/^#/, '');
    const element = id === '' ? null : doc.getElementById(id);
    if (element != null) return element;
  }
  const element = doc.getElementById(kDefaultRootId);
  if (element == null) {
    throw new Error(`runApplication: no element for rootTag ${String(rootTag)} and no #${kDefaultRootId}`);
  }
  return element;
}

// A native app's root view fills its window; give the page's root element
// the same extent so that `flex: 1` at the top of the app means the window.
function fillViewport(element) {
  const doc = element.ownerDocument;
  if (doc?.documentElement?.style != null) {
    doc.documentElement.style.height = '100%';
  }
  if (doc?.body?.style != null) {
    doc.body.style.height = '100%';
    doc.body.style.margin = '0';
  }
  if (element.style != null) {
    element.style.display = 'flex';
    element.style.flexDirection = 'column';
    element.style.height = '100%';
  }
}

// True when a React root already renders into the element: an app may
// start itself (Expo's registerRootComponent does on the web).
export function rendersAlready(element) {
  return Object.keys(element).some((key) => key.startsWith('__reactContainer$'));
}

// The component to start: the one the host names when the app registered
// it, else the only one the app registered (Expo's "main", the community
// template's app name).
export function componentToRun(appKey, registered) {
  if (registered.includes(appKey)) return appKey;
  if (registered.length === 1) return registered[0];
  const how = `register it with AppRegistry.registerComponent('${appKey}', () => App)`;
  if (registered.length === 0) throw new Error(`The app registered no component: ${how}`);
  throw new Error(
    `The app registered ${registered.length} components (${registered.map((key) => `'${key}'`).join(', ')}) ` +
      `and none is '${appKey}': ${how}, or register only one`,
  );
}

// The object the host calls as the callable module "AppRegistry".
export function createCallableAppRegistry(registry, doc) {
  return {
    runApplication(appKey, appParameters = {}) {
      const rootTag = resolveRootTag(appParameters?.rootTag, doc);
      fillViewport(rootTag);
      if (rendersAlready(rootTag)) return undefined;
      return registry.runApplication(componentToRun(appKey, registry.getAppKeys()), {
        ...appParameters,
        initialProps: appParameters?.initialProps ?? {},
        rootTag,
      });
    },
    unmountApplicationComponentAtRootTag(rootTag) {
      registry.unmountApplicationComponentAtRootTag(resolveRootTag(rootTag, doc));
    },
  };
}

registerCallableModule('AppRegistry', () => createCallableAppRegistry(AppRegistry));
