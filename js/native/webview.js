// `react-native-webview` on tavrone: each WebView is a native web view of its
// own (its own web process, cookies and storage), which the host lays over
// the page where the component is laid out. This half keeps the native view
// where the component is, and turns the view's events into the package's
// props, its ref methods into commands, as react-native-webview's own
// platforms do.
//
// Where the view is: every frame while something may have moved (a scroll,
// a resize, a change to the document, a transition), the component's box,
// the part of it its ancestors' clipping and the window leave visible, and
// the parts of that which the app's own content covers (a Modal, a sheet,
// a view positioned over it, the package's own loading and error views).
// The native view is clipped to the visible part (it sits in a window of
// that size). Covering content is found by asking the page what is topmost
// at points of a grid over the visible part. What the app draws over whole
// bands of it (a header, a bottom sheet, the package's own loading and error
// views) is cut off the visible part, and the view stays live in the rest;
// while anything else of the app's is over it (a Modal, even a transparent
// one, a view over its middle), the native view gives way to a picture of
// itself, which this component shows in its place, beneath that content.
// While the component is hidden, unmounted or scrolled away, nothing of the
// view shows.
//
// The content reaches the app only through window.ReactNativeWebView
// .postMessage, which arrives as onMessage with the sending document's own
// url and origin; every navigation is put to onShouldStartLoadWithRequest
// (after originWhitelist) and waits for its answer.
import {
  createElement,
  forwardRef,
  useCallback,
  useEffect,
  useImperativeHandle,
  useRef,
  useState,
} from 'react';
import { ActivityIndicator, StyleSheet, Text, View } from 'react-native-web';
import { DeviceEventEmitter } from './event_emitter.js';
import { NativeModules } from './native_modules.js';

export const defaultOriginWhitelist = ['http://*', 'https://*'];

// The origin part of an address, as react-native-webview matches it.
function originOf(url) {
  const found = /^[A-Za-z][A-Za-z0-9+\-.]+:(\/\/)?[^/]*/.exec(url);
  return found === null ? '' : found[0];
}

function whitelistPattern(entry) {
  return new RegExp(`^${String(entry).replace(/[|\\{}()[\]^$+*?.]/g, '\\$&').replace(/\\\*/g, '.*')}`);
}

// Whether react-native-webview would load the address in the view, by the
// app's originWhitelist (about:blank always passes).
export function passesWhitelist(originWhitelist, url) {
  const origin = originOf(url);
  return ['about:blank', ...(originWhitelist ?? [])].some((entry) => whitelistPattern(entry).test(origin));
}

// What the native view is told about a navigation: "load" it, "block" it,
// or hand it to the desktop ("external", which the host does only for an
// address the user's own click or key asked for, once per input).
export function navigationVerdict(originWhitelist, onShouldStartLoadWithRequest, request) {
  if (!passesWhitelist(originWhitelist, request.url)) return 'external';
  if (typeof onShouldStartLoadWithRequest !== 'function') return 'load';
  return onShouldStartLoadWithRequest(request) === false ? 'block' : 'load';
}

// The props the native view is made with: plain data only.
export function nativeProps(props) {
  const source = props.source;
  let normalized = { uri: 'about:blank' };
  if (source != null && typeof source.html === 'string') {
    normalized = { html: source.html };
    if (typeof source.baseUrl === 'string') normalized.baseUrl = source.baseUrl;
  } else if (source != null && typeof source.uri === 'string') {
    normalized = { uri: source.uri };
    if (source.headers != null && typeof source.headers === 'object') {
      normalized.headers = Object.fromEntries(Object.entries(source.headers).map(([k, v]) => [k, String(v)]));
    }
  }
  const text = (value) => (typeof value === 'string' ? value : '');
  return {
    source: normalized,
    messagingEnabled: typeof props.onMessage === 'function',
    // As the package's own platforms say it: a window.open or a
    // target=_blank link goes to onOpenWindow instead of loading here, and
    // the content reports its scrolling only when the app listens.
    hasOnOpenWindowEvent: typeof props.onOpenWindow === 'function',
    hasOnScroll: typeof props.onScroll === 'function',
    javaScriptEnabled: props.javaScriptEnabled !== false,
    userAgent: text(props.userAgent),
    applicationNameForUserAgent: text(props.applicationNameForUserAgent),
    incognito: props.incognito === true,
    cacheEnabled: props.cacheEnabled !== false,
    injectedJavaScript: text(props.injectedJavaScript),
    injectedJavaScriptBeforeContentLoaded: text(props.injectedJavaScriptBeforeContentLoaded),
    injectedJavaScriptForMainFrameOnly: props.injectedJavaScriptForMainFrameOnly !== false,
    injectedJavaScriptBeforeContentLoadedForMainFrameOnly:
      props.injectedJavaScriptBeforeContentLoadedForMainFrameOnly !== false,
  };
}

// --- Where the component is ---

function intersect(a, b) {
  const x = Math.max(a.x, b.x);
  const y = Math.max(a.y, b.y);
  const right = Math.min(a.x + a.width, b.x + b.width);
  const bottom = Math.min(a.y + a.height, b.y + b.height);
  if (right <= x || bottom <= y) return null;
  return { x, y, width: right - x, height: bottom - y };
}

function boxOf(element) {
  const r = element.getBoundingClientRect();
  return { x: r.left, y: r.top, width: r.width, height: r.height };
}

// The ancestors that clip their content; looked up again only after the
// document changed.
function clippingAncestors(element) {
  const found = [];
  for (let node = element.parentElement; node != null; node = node.parentElement) {
    const style = getComputedStyle(node);
    if (style.overflowX !== 'visible' || style.overflowY !== 'visible' || style.clipPath !== 'none') {
      found.push(node);
    }
  }
  return found;
}

// Grid spacing of the covering test, CSS px: anything covering the view
// whose box is at least this wide and high is found.
const kCoverStep = 16;

function alphaOf(color) {
  if (color === 'transparent') return 0;
  const found = /rgba?\(([^)]*)\)/.exec(color);
  if (found == null) return 1;
  const parts = found[1].split(/[\s,/]+/).filter(Boolean);
  return parts.length > 3 ? Number.parseFloat(parts[3]) : 1;
}

const kReplaced = new Set(['IMG', 'CANVAS', 'VIDEO', 'svg', 'SVG', 'INPUT', 'TEXTAREA', 'SELECT', 'BUTTON', 'IFRAME']);

// Whether the element draws anything of its own over what lies beneath (a
// background, a border, a shadow, text, a picture); a see-through one, such
// as the box a transparent Modal lays over the window, still takes the
// pointer.
export function paints(element) {
  if (kReplaced.has(element.tagName)) return true;
  const style = getComputedStyle(element);
  if (Number.parseFloat(style.opacity) === 0) return false;
  if (alphaOf(style.backgroundColor) > 0 || style.backgroundImage !== 'none' || style.boxShadow !== 'none') return true;
  for (const side of ['Top', 'Right', 'Bottom', 'Left']) {
    if (Number.parseFloat(style[`border${side}Width`]) > 0 && alphaOf(style[`border${side}Color`]) > 0) return true;
  }
  for (const node of element.childNodes) {
    if (node.nodeType === 3 && node.textContent.trim() !== '') return true;
  }
  return false;
}

// The boxes of the app's content over the visible part of `element`: those
// that draw (`covered`, where the native view neither draws nor takes
// input) and those that only take the pointer (`blocked`).
export function coveredParts(element, visible, doc = document, drawsOver = paints) {
  const covered = [];
  const blocked = [];
  const seen = new Set();
  const xs = [];
  const ys = [];
  for (let x = visible.x + 1; x < visible.x + visible.width; x += kCoverStep) xs.push(x);
  for (let y = visible.y + 1; y < visible.y + visible.height; y += kCoverStep) ys.push(y);
  xs.push(visible.x + visible.width - 1);
  ys.push(visible.y + visible.height - 1);
  for (const y of ys) {
    for (const x of xs) {
      const hit = doc.elementFromPoint(x, y);
      if (hit == null || seen.has(hit)) continue;
      seen.add(hit);
      if (hit === element || element.contains(hit) || hit.contains(element)) continue;
      const part = intersect(boxOf(hit), visible);
      if (part != null) (drawsOver(hit) ? covered : blocked).push(part);
    }
  }
  return { covered, blocked };
}

// What is left of `visible` once the app's content drawn over whole bands
// of it (a header, a bottom sheet, a bar at its side) is cut away: the native
// view stays live, clipped to that rectangle (null when nothing is left).
// `rest` holds what covers the view otherwise, for which it gives way to a
// picture of itself.
export function uncoveredRect(visible, covered) {
  let left = visible;
  let pending = covered;
  for (let changed = true; changed && left != null; ) {
    changed = false;
    const rest = [];
    for (const part of pending) {
      const over = intersect(part, left);
      if (over == null) continue;
      const right = left.x + left.width;
      const bottom = left.y + left.height;
      const wide = over.x <= left.x && over.x + over.width >= right;
      const tall = over.y <= left.y && over.y + over.height >= bottom;
      let cut = null;
      if (wide && over.y <= left.y) cut = { x: left.x, y: over.y + over.height, width: left.width, height: bottom - over.y - over.height };
      else if (wide && over.y + over.height >= bottom) cut = { x: left.x, y: left.y, width: left.width, height: over.y - left.y };
      else if (tall && over.x <= left.x) cut = { x: over.x + over.width, y: left.y, width: right - over.x - over.width, height: left.height };
      else if (tall && over.x + over.width >= right) cut = { x: left.x, y: left.y, width: over.x - left.x, height: left.height };
      if (cut == null) {
        rest.push(part);
        continue;
      }
      changed = true;
      left = cut.width > 0 && cut.height > 0 ? cut : null;
      if (left == null) return { left: null, rest: [] };
    }
    pending = rest;
  }
  return { left, rest: left == null ? [] : pending.filter((part) => intersect(part, left) != null) };
}

const round = (v) => Math.round(v * 100) / 100;
const asArray = (r) => [round(r.x), round(r.y), round(r.width), round(r.height)];

function placementOf(element, clippers) {
  if (element.isConnected !== true) return { frame: null };
  const shows = element.checkVisibility?.({ opacityProperty: true, visibilityProperty: true }) ?? true;
  const frame = boxOf(element);
  if (!shows || frame.width <= 0 || frame.height <= 0) return { frame: null };
  let visible = intersect(frame, { x: 0, y: 0, width: innerWidth, height: innerHeight });
  for (const clipper of clippers) {
    if (visible == null) break;
    visible = intersect(visible, boxOf(clipper));
  }
  if (visible == null) return { frame: asArray(frame), visible: null, covered: [], blocked: [] };
  const { covered, blocked } = coveredParts(element, visible);
  const { left, rest } = uncoveredRect(visible, covered);
  if (left == null) return { frame: asArray(frame), visible: null, covered: [], blocked: [] };
  return { frame: asArray(frame), visible: asArray(left), covered: rest.map(asArray), blocked: blocked.map(asArray) };
}

// Every mounted view's tracker; one set of listeners wakes them all.
const trackers = new Set();
let listening = false;

function wakeAll() {
  for (const tracker of trackers) tracker.wake(true);
}

function listen() {
  if (listening || typeof document === 'undefined') return;
  listening = true;
  document.addEventListener('scroll', () => wakeAll(), { capture: true, passive: true });
  addEventListener('resize', () => wakeAll());
  for (const type of ['transitionrun', 'transitionend', 'animationstart', 'animationend']) {
    document.addEventListener(type, () => wakeAll(), true);
  }
  new MutationObserver(() => {
    for (const tracker of trackers) tracker.documentChanged();
  }).observe(document.documentElement, { subtree: true, childList: true, attributes: true, characterData: true });
}

// Frames a tracker keeps measuring after the last change it saw, for
// movement that no event announces (a transform set frame by frame).
const kQuietFrames = 30;

class Tracker {
  constructor(element, send) {
    this.element = element;
    this.send = send;
    this.clippers = null;
    this.last = '';
    this.quiet = 0;
    this.frame = 0;
    this.paused = false;
  }

  start() {
    trackers.add(this);
    listen();
    this.wake(true);
  }

  stop() {
    trackers.delete(this);
    if (this.frame) cancelAnimationFrame(this.frame);
    this.frame = 0;
  }

  documentChanged() {
    this.clippers = null;
    this.wake(true);
  }

  wake(changed) {
    if (changed) this.quiet = 0;
    if (!this.frame && trackers.has(this)) this.frame = requestAnimationFrame(() => this.tick());
  }

  tick() {
    this.frame = 0;
    if (this.clippers == null) this.clippers = clippingAncestors(this.element);
    const placement = placementOf(this.element, this.clippers);
    const text = JSON.stringify(placement);
    if (text !== this.last) {
      this.last = text;
      this.quiet = 0;
      this.send(placement);
    } else {
      this.quiet += 1;
    }
    if (this.quiet < kQuietFrames) this.wake(false);
  }
}

// --- The component ---

// This document's key, which every call to the native half names: the
// native half outlives a reload of the app's page, and the new document
// numbers its WebViews from 1 again. It hears only the newest page, drops
// what an older one still had on its way, and tags each event with the page
// of the view that sent it.
function makePageKey() {
  const words = new Uint32Array(4);
  globalThis.crypto.getRandomValues(words);
  return Array.from(words, (word) => word.toString(16).padStart(8, '0')).join('');
}
const page = makePageKey();
// Said at once, so that whatever an older page left behind goes now, even
// when this one never shows a WebView.
NativeModules.RNCWebView?.hello(page);

let nextId = 1;
const listeners = new Map();
let subscribed = false;

function subscribe(id, listener) {
  if (!subscribed) {
    subscribed = true;
    DeviceEventEmitter.addListener('webViewEvent', (event) => {
      if (event?.page !== page) return;
      listeners.get(event.id)?.(event.type, event.nativeEvent ?? {});
    });
  }
  listeners.set(id, listener);
  return () => listeners.delete(id);
}

function syntheticEvent(nativeEvent) {
  let prevented = false;
  return {
    nativeEvent,
    persist() {},
    preventDefault() {
      prevented = true;
    },
    isDefaultPrevented: () => prevented,
  };
}

function DefaultLoading() {
  return createElement(View, { style: styles.loadingOrErrorView }, createElement(ActivityIndicator, null));
}

function DefaultError({ domain, code, description }) {
  return createElement(
    View,
    { style: styles.loadingOrErrorView },
    createElement(Text, { style: styles.errorTextTitle }, 'Error loading page'),
    createElement(Text, { style: styles.errorText }, `Domain: ${domain}`),
    createElement(Text, { style: styles.errorText }, `Error Code: ${code}`),
    createElement(Text, { style: styles.errorText }, `Description: ${description}`),
  );
}

export const WebView = forwardRef(function WebView(props, ref) {
  const {
    style,
    containerStyle,
    testID,
    startInLoadingState,
    renderLoading,
    renderError,
    originWhitelist = defaultOriginWhitelist,
  } = props;
  const module = NativeModules.RNCWebView;
  const placeholder = useRef(null);
  const idRef = useRef(0);
  const latest = useRef(props);
  latest.current = props;
  const [viewState, setViewState] = useState(startInLoadingState ? 'LOADING' : 'IDLE');
  const [lastError, setLastError] = useState(null);
  // A picture of the view while the app's content covers it.
  const [snapshot, setSnapshot] = useState(null);
  const startUrl = useRef(null);

  const config = nativeProps(props);
  const configText = JSON.stringify(config);
  const incognito = config.incognito;

  const command = useCallback(
    (name, argument) => {
      if (idRef.current && module) module.command(page, idRef.current, name, argument ?? null);
    },
    [module],
  );

  // The events of the native view, as react-native-webview hands them on.
  const onEvent = useCallback(
    (type, nativeEvent) => {
      const p = latest.current;
      const id = idRef.current;
      switch (type) {
        case 'loadStart':
          startUrl.current = nativeEvent.url;
          p.onLoadStart?.(syntheticEvent(nativeEvent));
          p.onNavigationStateChange?.(nativeEvent);
          break;
        case 'load': {
          const event = syntheticEvent(nativeEvent);
          p.onLoad?.(event);
          p.onLoadEnd?.(event);
          p.onNavigationStateChange?.(nativeEvent);
          setViewState((state) => (state === 'ERROR' ? state : 'IDLE'));
          break;
        }
        case 'loadProgress':
          p.onLoadProgress?.(syntheticEvent(nativeEvent));
          if (nativeEvent.progress === 1) setViewState((state) => (state === 'LOADING' ? 'IDLE' : state));
          break;
        case 'navigationStateChange':
          p.onNavigationStateChange?.(nativeEvent);
          break;
        case 'error': {
          const event = syntheticEvent(nativeEvent);
          if (p.onError) p.onError(event);
          else console.warn('Encountered an error loading page', nativeEvent);
          p.onLoadEnd?.(event);
          if (!event.isDefaultPrevented()) {
            setViewState('ERROR');
            setLastError(nativeEvent);
          }
          break;
        }
        case 'httpError':
          p.onHttpError?.(syntheticEvent(nativeEvent));
          break;
        case 'message':
          p.onMessage?.(syntheticEvent(nativeEvent));
          break;
        case 'openWindow':
          p.onOpenWindow?.(syntheticEvent(nativeEvent));
          break;
        case 'scroll':
          p.onScroll?.(syntheticEvent(nativeEvent));
          break;
        case 'shouldStart': {
          let verdict = 'block';
          try {
            verdict = navigationVerdict(
              p.originWhitelist ?? defaultOriginWhitelist,
              p.onShouldStartLoadWithRequest,
              nativeEvent,
            );
          } finally {
            module?.answer(page, id, nativeEvent.lockIdentifier, verdict);
          }
          break;
        }
        case 'snapshot':
          setSnapshot(nativeEvent.snapshot || null);
          break;
        case 'processGone': {
          const { didCrash, ...state } = nativeEvent;
          p.onContentProcessDidTerminate?.(syntheticEvent(state));
          p.onRenderProcessGone?.(syntheticEvent({ didCrash }));
          break;
        }
        default:
          break;
      }
    },
    [module],
  );

  // One native view per mount (and per incognito setting, which needs a
  // context of its own).
  useEffect(() => {
    if (!module || placeholder.current == null) return undefined;
    const id = nextId++;
    idRef.current = id;
    const unsubscribe = subscribe(id, onEvent);
    module.create(page, id, JSON.parse(configText));
    const tracker = new Tracker(placeholder.current, (placement) => module.place(page, id, placement));
    tracker.start();
    return () => {
      tracker.stop();
      unsubscribe();
      idRef.current = 0;
      module.destroy(page, id);
    };
    // Props reach a live view through the update below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [module, incognito, onEvent]);

  const sent = useRef(configText);
  useEffect(() => {
    if (sent.current === configText) return;
    sent.current = configText;
    if (idRef.current && module) module.update(page, idRef.current, JSON.parse(configText));
  }, [configText, module]);

  useImperativeHandle(
    ref,
    () => ({
      goBack: () => command('goBack'),
      goForward: () => command('goForward'),
      reload: () => {
        if (startInLoadingState) setViewState('LOADING');
        else setViewState('IDLE');
        command('reload');
      },
      stopLoading: () => command('stopLoading'),
      postMessage: (data) => command('postMessage', String(data)),
      injectJavaScript: (script) => command('injectJavaScript', String(script)),
      requestFocus: () => command('requestFocus'),
      clearCache: () => command('clearCache'),
      clearHistory: () => {},
      loadUrl: (url) => command('loadUrl', String(url)),
    }),
    [command, startInLoadingState],
  );

  let other = null;
  if (viewState === 'LOADING') {
    other = (renderLoading ?? DefaultLoading)();
  } else if (viewState === 'ERROR' && lastError != null) {
    other = renderError
      ? renderError(lastError.domain, lastError.code, lastError.description)
      : createElement(DefaultError, lastError);
  }

  return createElement(
    View,
    { style: [styles.container, containerStyle], testID },
    createElement(
      View,
      { ref: placeholder, style: [styles.webView, style] },
      snapshot ? createElement('img', { src: snapshot, alt: '', draggable: false, style: snapshotStyle }) : null,
    ),
    other,
  );
});

const snapshotStyle = { position: 'absolute', left: 0, top: 0, width: '100%', height: '100%', pointerEvents: 'none' };

// The package's own `flex: 1`, as a phone lays it out: where the space it
// sits in has no height of its own (a ScrollView's content), the height
// the app gave the WebView counts, not the flex basis. The web's `flex: 1`
// has a basis of 0% that wins over that height, and the WebView was 0 high.
const kFill = { flexGrow: 1, flexShrink: 1, flexBasis: 'auto' };

const styles = StyleSheet.create({
  container: { ...kFill, overflow: 'hidden' },
  webView: { ...kFill, backgroundColor: 'transparent' },
  loadingOrErrorView: {
    position: 'absolute',
    flex: 1,
    justifyContent: 'center',
    alignItems: 'center',
    height: '100%',
    width: '100%',
    backgroundColor: 'white',
  },
  errorTextTitle: { fontSize: 15, fontWeight: '500', marginBottom: 10 },
  errorText: { fontSize: 14, textAlign: 'center', marginBottom: 2 },
});

export default WebView;
