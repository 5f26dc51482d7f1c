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

// The object the host calls as the callable module "AppRegistry".
export function createCallableAppRegistry(registry, doc) {
  return {
    runApplication(appKey, appParameters = {}) {
      const rootTag = resolveRootTag(appParameters?.rootTag, doc);
      fillViewport(rootTag);
      return registry.runApplication(appKey, {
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
