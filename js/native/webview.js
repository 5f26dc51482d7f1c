// `react-native-webview` inside tavrone's web view: the page is already a web
// view, so a WebView is an iframe. It takes the usual props: `source` as
// `{ uri }` or `{ html }`, `style`, `onLoadStart`, `onLoad`, `onLoadEnd`,
// `onMessage`, `title`.
//
// In React Native the content of a WebView never sees the app's native
// modules. Here the modules belong to the host page, so every WebView runs
// sandboxed, and only web content (http, https) of another origin keeps its
// own origin (`allow-same-origin`): anything else (inline HTML, data:, pages
// of the app's own origin, script and local URLs) gets an opaque origin of
// its own. Inline HTML is written into a frame page the host serves for the
// purpose (the host page's own content policy would stop its scripts, and
// srcdoc and data: frames inherit that policy). Content talks to the app the
// react-native-webview way, with `window.ReactNativeWebView.postMessage(text)`,
// which arrives as `onMessage({ nativeEvent: { data } })`.
import { createElement, useEffect, useRef } from 'react';
import { StyleSheet, View } from 'react-native-web';

const kSandbox = 'allow-scripts allow-forms allow-popups allow-modals';
const kMessageTag = '__tavroneWebViewMessage';
// The host's frame page for inline HTML: it asks for its content with
// kReadyTag and writes what arrives under kHtmlTag.
export const kInlineFramePath = '/.tavrone/webview-frame';
const kReadyTag = '__tavroneWebViewReady';
const kHtmlTag = '__tavroneWebViewHtml';

// Defines window.ReactNativeWebView for inline HTML before its own scripts run.
const kMessageShim =
  '<script>window.ReactNativeWebView={postMessage:function(d){' +
  `parent.postMessage({${kMessageTag}:true,data:String(d)},"*")}};</script>`;

function pageLocation() {
  return globalThis.location?.href ?? 'about:blank';
}

// True when the address is web content of an origin other than the host
// page's: the only content that keeps an origin of its own.
export function keepsOwnOrigin(uri, base = pageLocation()) {
  let url;
  try {
    url = new URL(uri, base);
  } catch {
    return false;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return false;
  let hostOrigin = null;
  try {
    hostOrigin = new URL(base).origin;
  } catch {
    // An unparsable base has no origin to share.
  }
  return url.origin !== hostOrigin;
}

// Script URLs run in the frame's document; a WebView shows an empty page
// instead.
function isScriptUrl(uri) {
  return /^\s*(javascript|vbscript):/i.test(String(uri));
}

// The iframe attributes for a `source` prop; `html` is set when the frame
// page must be given inline HTML once it asks.
export function frameAttributes(source) {
  if (source != null && typeof source.html === 'string') {
    return { src: kInlineFramePath, sandbox: kSandbox, html: kMessageShim + source.html };
  }
  const uri = source?.uri ?? 'about:blank';
  if (isScriptUrl(uri)) return { src: 'about:blank', sandbox: kSandbox };
  return {
    src: uri,
    sandbox: keepsOwnOrigin(uri) ? `${kSandbox} allow-same-origin` : kSandbox,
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
  const { html, ...attributes } = frameAttributes(source);
  const key = html ?? attributes.src;

  useEffect(() => {
    onLoadStart?.({ nativeEvent: { url: attributes.src, loading: true } });
    // onLoadStart must see each new source once, whatever else re-renders.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);

  useEffect(() => {
    if (globalThis.addEventListener == null) return undefined;
    const listener = (event) => {
      if (frame.current == null || event.source !== frame.current.contentWindow) return;
      const data = event.data;
      if (data == null) return;
      if (data[kReadyTag] === true && html != null) {
        // The frame page has an opaque origin: it can only be addressed as '*'.
        event.source.postMessage({ [kHtmlTag]: html }, '*');
        return;
      }
      if (data[kMessageTag] !== true || onMessage == null) return;
      onMessage({ nativeEvent: { data: String(data.data), url: attributes.src } });
    };
    globalThis.addEventListener('message', listener);
    return () => globalThis.removeEventListener('message', listener);
  }, [onMessage, attributes.src, html]);

  const handleLoad = () => {
    const event = loadEvent(frame.current, attributes.src);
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
