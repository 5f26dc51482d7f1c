import assert from 'node:assert/strict';
import { test } from 'node:test';
import { frameAttributes, sharesHostOrigin } from '../webview.js';

test('content that would share the host page origin is sandboxed away from it', () => {
  const hostPage = 'file:///opt/tavrone/Bundle/index.html';
  const cases = [
    { uri: 'demo.html', shares: true },
    { uri: 'file:///etc/hostname', shares: true },
    { uri: 'about:blank', shares: true },
    { uri: 'data:text/html,<p>hi</p>', shares: false },
    { uri: 'https://example.org/', shares: false },
    { uri: 'http://[bad', shares: true },
  ];
  for (const { uri, shares } of cases) {
    assert.equal(sharesHostOrigin(uri, hostPage), shares, uri);
  }
  assert.equal(sharesHostOrigin('https://app.test/page', 'https://app.test/'), true);
  assert.equal(sharesHostOrigin('https://other.test/page', 'https://app.test/'), false);
});

test('frame attributes: inline HTML and host-origin pages never get allow-same-origin', () => {
  const inline = frameAttributes({ html: '<p>hello</p>' });
  assert.match(inline.srcDoc, /<p>hello<\/p>$/);
  assert.match(inline.srcDoc, /window\.ReactNativeWebView=/);
  assert.doesNotMatch(inline.sandbox, /allow-same-origin/);
  assert.match(inline.sandbox, /allow-scripts/);

  globalThis.location = { href: 'file:///opt/tavrone/Bundle/index.html' };
  try {
    assert.doesNotMatch(frameAttributes({ uri: 'page.html' }).sandbox, /allow-same-origin/);
    assert.match(frameAttributes({ uri: 'https://example.org/' }).sandbox, /allow-same-origin/);
    assert.equal(frameAttributes({ uri: 'https://example.org/' }).src, 'https://example.org/');
    assert.equal(frameAttributes(undefined).src, 'about:blank');
  } finally {
    delete globalThis.location;
  }
});
