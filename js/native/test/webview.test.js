import assert from 'node:assert/strict';
import { test } from 'node:test';
import { frameAttributes, kInlineFramePath, keepsOwnOrigin } from '../webview.js';

const hostPage = 'tavrone-app://app/';

test('only web content of another origin keeps an origin of its own', () => {
  const cases = [
    { uri: 'https://example.org/', keeps: true },
    { uri: 'http://127.0.0.1:8080/x', keeps: true },
    { uri: 'demo.html', keeps: false },
    { uri: 'tavrone-app://app/other.html', keeps: false },
    { uri: 'file:///etc/hostname', keeps: false },
    { uri: 'about:blank', keeps: false },
    { uri: 'data:text/html,<p>hi</p>', keeps: false },
    { uri: 'blob:tavrone-app://app/1', keeps: false },
    { uri: 'javascript:alert(1)', keeps: false },
    { uri: 'view-source:https://example.org/', keeps: false },
    { uri: 'http://[bad', keeps: false },
  ];
  for (const { uri, keeps } of cases) {
    assert.equal(keepsOwnOrigin(uri, hostPage), keeps, uri);
  }
  assert.equal(keepsOwnOrigin('https://app.test/page', 'https://app.test/'), false);
  assert.equal(keepsOwnOrigin('https://other.test/page', 'https://app.test/'), true);
});

test('frame attributes: every frame is sandboxed, allow-same-origin for foreign web content only', () => {
  globalThis.location = { href: hostPage };
  try {
    for (const uri of ['page.html', 'javascript:parent.alert(1)', 'view-source:https://example.org/',
                       'data:text/html,x', 'file:///etc/passwd']) {
      const attributes = frameAttributes({ uri });
      assert.doesNotMatch(attributes.sandbox, /allow-same-origin/, uri);
      assert.match(attributes.sandbox, /allow-scripts/, uri);
    }
    assert.equal(frameAttributes({ uri: ' JavaScript:alert(1)' }).src, 'about:blank');
    const web = frameAttributes({ uri: 'https://example.org/' });
    assert.match(web.sandbox, /allow-same-origin/);
    assert.equal(web.src, 'https://example.org/');
    assert.equal(frameAttributes(undefined).src, 'about:blank');
  } finally {
    delete globalThis.location;
  }
});

test('inline HTML goes to the host frame page with the message shim in front', () => {
  const inline = frameAttributes({ html: '<p>hello</p>' });
  assert.equal(inline.src, kInlineFramePath);
  assert.equal(inline.srcDoc, undefined);
  assert.match(inline.html, /<p>hello<\/p>$/);
  assert.match(inline.html, /window\.ReactNativeWebView=/);
  assert.doesNotMatch(inline.sandbox, /allow-same-origin/);
});
