// `react-native-webview` inside tavrone's web view: the page is already a web
// view, so a WebView is an iframe. It takes the usual props: `source` as
// `{ uri }` or `{ html }`, `style`, `onLoadStart`, `onLoad`, `onLoadEnd`,
// `onMessage`, `title`.
//
// In React Native the content of a WebView never sees the app's native
// modules. Here the native modules are globals of the host page, so content
// that would share the page's origin (inline HTML, file: pages, pages of the
// host's own origin) runs sandboxed in an opaque origin of its own. Such
// content still talks to the app the react-native-webview way, with
// `window.ReactNativeWebView.postMessage(text)`, which arrives as
// `onMessage({ nativeEvent: { data } })`.
import { createElement, useEffect, useRef } from 'react';
import { StyleSheet, View } from 'react-native-web';

const kSandbox = 'allow-scripts allow-forms allow-popups allow-modals';
const kMessageTag = '__tavroneWebViewMessage';

// Defines window.ReactNativeWebView for inline HTML before its own scripts run.
const kMessageShim =
  '<script>window.ReactNativeWebView={postMessage:function(d){' +
  `parent.postMessage({${kMessageTag}:true,data:String(d)},"*")}};</script>`;

function pageLocation() {
  return globalThis.location?.href ?? 'about:blank';
}

// True when the address would load with the host page's own rights.
export function sharesHostOrigin(uri, base = pageLocation()) {
  let url;
  try {
    url = new URL(uri, base);
  } catch {
    return true;
  }
  if (url.protocol === 'file:' || url.protocol === 'about:' || url.protocol === 'blob:') return true;
  if (url.protocol === 'data:') return false;
  let hostOrigin = null;
  try {
    hostOrigin = new URL(base).origin;
  } catch {
    // An unparsable base has no origin to share.
  }
  return hostOrigin != null && hostOrigin !== 'null' && url.origin === hostOrigin;
}

// The iframe attributes for a `source` prop.
export function frameAttributes(source) {
  if (source != null && typeof source.html === 'string') {
    return { srcDoc: kMessageShim + source.html, sandbox: kSandbox };
  }
  const uri = source?.uri ?? 'about:blank';
  return {
    src: uri,
    sandbox: sharesHostOrigin(uri) ? kSandbox : `${kSandbox} allow-same-origin`,
  };
}

function loadEvent(frame, fallbackUrl) {
  let url = fallbackUrl;
  try {
    url = frame?.contentWindow?.location?.href ?? fallbackUrl;
  } catch {
    // A cross-origin frame does not tell its address.
  }
  return { nativeEvent: { url, title: frame?.title ?? '', loading: false } };
}

export function WebView({ source, style, onLoadStart, onLoad, onLoadEnd, onMessage, title, testID }) {
  const frame = useRef(null);
  const attributes = frameAttributes(source);
  const key = attributes.srcDoc ?? attributes.src;

  useEffect(() => {
    onLoadStart?.({ nativeEvent: { url: attributes.src ?? 'about:srcdoc', loading: true } });
    // onLoadStart must see each new source once, whatever else re-renders.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);

  useEffect(() => {
    if (onMessage == null || globalThis.addEventListener == null) return undefined;
    const listener = (event) => {
      if (frame.current == null || event.source !== frame.current.contentWindow) return;
      const data = event.data;
      if (data == null || data[kMessageTag] !== true) return;
      onMessage({ nativeEvent: { data: String(data.data), url: attributes.src ?? 'about:srcdoc' } });
    };
    globalThis.addEventListener('message', listener);
    return () => globalThis.removeEventListener('message', listener);
  }, [onMessage, attributes.src]);

  const handleLoad = () => {
    const event = loadEvent(frame.current, attributes.src ?? 'about:srcdoc');
    onLoad?.(event);
    onLoadEnd?.(event);
  };

  return createElement(
    View,
    { style: [styles.container, style], testID },
    createElement('iframe', {
      key,
      ref: frame,
      title: title ?? 'web content',
      style: frameStyle,
      onLoad: handleLoad,
      ...attributes,
    }),
  );
}

const styles = StyleSheet.create({
  container: { flex: 1, overflow: 'hidden' },
});

const frameStyle = { border: 0, width: '100%', height: '100%', flex: 1, display: 'block' };

export default WebView;
