import assert from 'node:assert/strict';
import { test } from 'node:test';
import { coveredParts, nativeProps, navigationVerdict, passesWhitelist, uncoveredRect } from '../webview.js';

test('originWhitelist is matched against the origin as react-native-webview matches it', () => {
  const web = ['http://*', 'https://*'];
  const cases = [
    { list: web, url: 'https://example.org/path?x=1', passes: true },
    { list: web, url: 'http://127.0.0.1:8080/', passes: true },
    { list: web, url: 'about:blank', passes: true },
    { list: web, url: 'mailto:a@example.org', passes: false },
    { list: web, url: 'myapp://callback?code=1', passes: false },
    { list: web, url: 'file:///etc/passwd', passes: false },
    { list: ['https://*.example.org'], url: 'https://www.example.org/', passes: true },
    { list: ['https://*.example.org'], url: 'https://www.example.org.evil.test/', passes: true },
    { list: ['https://example.org'], url: 'http://example.org/', passes: false },
    { list: ['*'], url: 'tel:123', passes: true },
    { list: [], url: 'https://example.org/', passes: false },
  ];
  for (const { list, url, passes } of cases) assert.equal(passesWhitelist(list, url), passes, `${list} ${url}`);
});

test('a navigation loads, is blocked by the app, or goes to the desktop', () => {
  const web = ['http://*', 'https://*'];
  const request = (url) => ({ url, lockIdentifier: 1, navigationType: 'click' });
  assert.equal(navigationVerdict(web, undefined, request('https://a.test/')), 'load');
  assert.equal(navigationVerdict(web, () => false, request('https://a.test/')), 'block');
  assert.equal(navigationVerdict(web, () => true, request('https://a.test/')), 'load');
  // Anything but false lets it load, as in the package.
  assert.equal(navigationVerdict(web, () => undefined, request('https://a.test/')), 'load');
  let asked = false;
  assert.equal(navigationVerdict(web, () => (asked = true), request('mailto:x@a.test')), 'external');
  assert.equal(asked, false, 'the whitelist decides before the app is asked');
});

test('props reach the native view as plain data, with the package defaults', () => {
  const onMessage = () => {};
  const html = nativeProps({ source: { html: '<p>x</p>', baseUrl: 'https://a.test/' }, onMessage });
  assert.deepEqual(html.source, { html: '<p>x</p>', baseUrl: 'https://a.test/' });
  assert.equal(html.messagingEnabled, true);
  assert.equal(html.javaScriptEnabled, true);
  assert.equal(html.cacheEnabled, true);
  assert.equal(html.incognito, false);
  assert.equal(html.injectedJavaScriptForMainFrameOnly, true);

  const uri = nativeProps({ source: { uri: 'https://a.test/', headers: { 'X-Token': 7 } }, incognito: true });
  assert.deepEqual(uri.source, { uri: 'https://a.test/', headers: { 'X-Token': '7' } });
  assert.equal(uri.messagingEnabled, false);
  assert.equal(uri.incognito, true);
  assert.deepEqual(nativeProps({}).source, { uri: 'about:blank' });
  assert.deepEqual(nativeProps({ source: 42 }).source, { uri: 'about:blank' });
});

// A document of boxes: elementFromPoint answers the last box holding the
// point, as the topmost painted one.
function fakeDocument(boxes) {
  const element = (box) => ({
    box,
    contains(other) {
      return other === this || (other.parent != null && this.contains(other.parent));
    },
    getBoundingClientRect() {
      return { left: box.x, top: box.y, width: box.width, height: box.height };
    },
  });
  const elements = boxes.map(element);
  boxes.forEach((box, i) => {
    if (box.parent != null) elements[i].parent = elements[box.parent];
  });
  return {
    elements,
    elementFromPoint(x, y) {
      for (let i = elements.length - 1; i >= 0; i -= 1) {
        const b = elements[i].box;
        if (x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height) return elements[i];
      }
      return null;
    },
  };
}

test('covered parts: the boxes of whatever else is topmost over the view', () => {
  const visible = { x: 100, y: 100, width: 400, height: 300 };
  const cases = [
    { name: 'nothing over it', over: [], covered: [] },
    {
      name: 'a modal over the whole window',
      over: [{ x: 0, y: 0, width: 1280, height: 860 }],
      covered: [visible],
    },
    {
      name: 'a bottom sheet over its lower part',
      over: [{ x: 0, y: 330, width: 1280, height: 530 }],
      covered: [{ x: 100, y: 330, width: 400, height: 70 }],
    },
    {
      name: 'a small badge, narrower than the grid',
      over: [{ x: 120, y: 120, width: 20, height: 20 }],
      covered: [{ x: 120, y: 120, width: 20, height: 20 }],
    },
  ];
  for (const { name, over, covered } of cases) {
    const doc = fakeDocument([
      { x: 0, y: 0, width: 1280, height: 860 },
      { ...visible, parent: 0 },
      ...over,
    ]);
    assert.deepEqual(coveredParts(doc.elements[1], visible, doc, () => true), { covered, blocked: [] }, name);
  }
});

test('covered parts: the view\'s own children and ancestors do not cover it', () => {
  const visible = { x: 0, y: 0, width: 200, height: 100 };
  const doc = fakeDocument([
    { x: 0, y: 0, width: 1280, height: 860 },
    { ...visible, parent: 0 },
    { x: 10, y: 10, width: 50, height: 50, parent: 1 },
  ]);
  assert.deepEqual(coveredParts(doc.elements[1], visible, doc, () => true), { covered: [], blocked: [] });
});

test('covered parts: a see-through box over the view only takes the pointer', () => {
  const visible = { x: 100, y: 100, width: 400, height: 300 };
  const doc = fakeDocument([
    { x: 0, y: 0, width: 1280, height: 860 },
    { ...visible, parent: 0 },
    { x: 0, y: 0, width: 1280, height: 860, clear: true },
    { x: 250, y: 200, width: 100, height: 50, parent: 2 },
  ]);
  const drawsOver = (element) => element.box.clear !== true;
  assert.deepEqual(coveredParts(doc.elements[1], visible, doc, drawsOver), {
    covered: [{ x: 250, y: 200, width: 100, height: 50 }],
    blocked: [visible],
  });
});

test('bands drawn over the view are cut off it; anything else makes it give way', () => {
  const visible = { x: 100, y: 100, width: 400, height: 300 };
  const cases = [
    { name: 'nothing', covered: [], left: visible, rest: [] },
    {
      name: 'a bottom sheet over its lower part',
      covered: [{ x: 0, y: 330, width: 1280, height: 530 }],
      left: { x: 100, y: 100, width: 400, height: 230 },
      rest: [],
    },
    {
      name: 'a header over its top and a bar at its right',
      covered: [{ x: 450, y: 0, width: 100, height: 860 }, { x: 0, y: 0, width: 1280, height: 140 }],
      left: { x: 100, y: 140, width: 350, height: 260 },
      rest: [],
    },
    {
      name: 'a box in its middle',
      covered: [{ x: 250, y: 200, width: 100, height: 50 }],
      left: visible,
      rest: [{ x: 250, y: 200, width: 100, height: 50 }],
    },
    { name: 'an opaque view over all of it', covered: [{ x: 0, y: 0, width: 1280, height: 860 }], left: null, rest: [] },
  ];
  for (const { name, covered, left, rest } of cases) {
    assert.deepEqual(uncoveredRect(visible, covered), { left, rest }, name);
  }
});
