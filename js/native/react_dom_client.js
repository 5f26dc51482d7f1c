// react-dom/client as the app and its libraries use it, with one addition: a
// root whose render fails for good (nothing caught the error) shows the
// error on screen and tells the host the app could not start, instead of
// leaving an empty window.
import * as client from 'react-dom/client';

export * from 'react-dom/client';

function reportingFailures(options) {
  const theirs = options?.onUncaughtError;
  return {
    ...options,
    onUncaughtError(error, info) {
      if (typeof theirs === 'function') theirs(error, info);
      const host = globalThis.__tavrone;
      if (host != null && typeof host.fatal === 'function') host.fatal(error, info?.componentStack ?? '');
      else if (typeof globalThis.reportError === 'function') globalThis.reportError(error);
    },
  };
}

export function createRoot(container, options) {
  return client.createRoot(container, reportingFailures(options));
}

export function hydrateRoot(container, children, options) {
  return client.hydrateRoot(container, children, reportingFailures(options));
}

// `import ReactDOM from 'react-dom/client'` (Expo's log box in development)
// takes the CommonJS module's whole exports, as react-dom gives them.
const { default: _ignored, ...rest } = client;
export default { ...rest, createRoot, hydrateRoot };
