// The app of the WebView suite: one WebView, laid out at 100,100 (600x400)
// in the window, as react-native-webview's documentation uses it. The test
// puts globalThis.webviewTest = { source, props, scrolled } in front of the
// bundle (props: more of the WebView's own; scrolled: the WebView sits 200 px
// down a 300 px high ScrollView at 100,100 instead; loading: the WebView
// starts in its loading state, with a loading view of the app's; listen:
// names of more event props, onOpenWindow or onScroll, whose nativeEvent
// the app prints under that name). The app
// prints what it hears ("wv: <kind> <json>"), and its own colour scheme
// ("wv: scheme"), and does what the content asks
// by message: "cmd:ping" sends the content a message back, "cmd:modal" opens
// a Modal over the WebView, "cmd:sheet" lays a sheet over its lower part,
// "cmd:inject" and "cmd:back" call the ref's injectJavaScript and goBack,
// "cmd:unmount" and "cmd:unmount-later" (1.5 s on) unmount the WebView,
// "cmd:reload-app" reloads the app's own page. A
// lost content process is reloaded.
//
// race: { stale, orphan, again: [first, second] } (addresses) has the page's
// reload come while WebViews are being made: on "cmd:reload-race" the app
// reloads its page, and as the old page goes (pagehide) it gives its WebView
// the source `stale` and mounts a second one showing `orphan`, behind a few
// thousand calls of another module that keep the shell's module thread busy
// (as a slow native module would), so that its calls are still on their way
// as the new page starts. The new page shows `again` in the two WebViews
// (the second at 750,100, 300x200).
import { useEffect, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import { AppRegistry, Linking, Modal, Pressable, ScrollView, Text, View, useColorScheme } from 'react-native';
import { WebView } from 'react-native-webview';

const { source, props = {}, scrolled = false, loading = false, listen = [], race = null } = globalThis.webviewTest;
const raced = race != null && sessionStorage.getItem('raced') === 'yes';

function log(kind, value) {
  console.log(`wv: ${kind} ${JSON.stringify(value)}`);
}

function App() {
  const webview = useRef(null);
  const [modal, setModal] = useState(false);
  const [sheet, setSheet] = useState(false);
  const [racing, setRacing] = useState(false);
  const scheme = useColorScheme();
  useEffect(() => log('scheme', scheme), [scheme]);
  useEffect(() => {
    let tick = 0;
    const timer = setInterval(() => log('tick', (tick += 1)), 200);
    return () => clearInterval(timer);
  }, []);

  const onMessage = (event) => {
    const { data, origin, url } = event.nativeEvent;
    log('message', { data: data.slice(0, 300), length: data.length, origin, url });
    if (data === 'cmd:ping') webview.current.postMessage('ping from the app');
    if (data === 'cmd:modal') setModal(true);
    if (data === 'cmd:sheet') setSheet(true);
    if (data === 'cmd:inject') webview.current.injectJavaScript('ReactNativeWebView.postMessage("injected at " + location.pathname)');
    if (data === 'cmd:back') webview.current.goBack();
    if (data === 'cmd:scroll') {
      scroller.current.scrollTo({ y: 150, animated: false });
      setTimeout(() => log('scrolled', 150), 100);
    }
    if (data === 'cmd:reload-app') location.reload();
    if (data === 'cmd:reload-race') {
      sessionStorage.setItem('raced', 'yes');
      addEventListener('pagehide', () => {
        for (let i = 0; i < 3000; i++) Linking.canOpenURL(`https://example.org/${i}`);
        flushSync(() => setRacing(true));
      });
      location.reload();
    }
    if (data === 'cmd:unmount-later') {
      setTimeout(() => {
        setMounted(false);
        setTimeout(() => log('unmounted', true), 100);
      }, 1500);
    }
    if (data === 'cmd:unmount') {
      setMounted(false);
      setTimeout(() => log('unmounted', true), 100);
    }
  };
  const scroller = useRef(null);
  const [mounted, setMounted] = useState(true);

  const listeners = Object.fromEntries(listen.map((name) => [name, (event) => log(name, event.nativeEvent)]));
  const view = mounted ? (
    <WebView
      {...props}
      {...listeners}
      startInLoadingState={loading}
      renderLoading={() => (
        <View style={{ position: 'absolute', left: 0, top: 0, right: 0, bottom: 0, backgroundColor: '#884400' }} />
      )}
      ref={webview}
      // In the ScrollView its height is the WebView's own, as apps write it:
      // nothing around it has a height to fill.
      style={scrolled ? { height: 400 } : undefined}
      source={raced ? { uri: race.again[0] } : racing ? { uri: race.stale } : source}
      onMessage={onMessage}
      onLoad={(event) => log('load', { url: event.nativeEvent.url, title: event.nativeEvent.title })}
      onShouldStartLoadWithRequest={(request) => {
        log('shouldStart', request.url);
        return !request.url.includes('/blocked');
      }}
      onLoadStart={(event) => log('loadStart', { url: event.nativeEvent.url, loading: event.nativeEvent.loading })}
      onHttpError={(event) => log('httpError', { statusCode: event.nativeEvent.statusCode, url: event.nativeEvent.url })}
      onError={(event) => log('error', { code: event.nativeEvent.code, description: event.nativeEvent.description })}
      onNavigationStateChange={(state) => log('navigationState', { url: state.url, canGoBack: state.canGoBack })}
      onRenderProcessGone={(event) => log('renderProcessGone', event.nativeEvent)}
      onContentProcessDidTerminate={(event) => {
        log('contentProcessDidTerminate', { url: event.nativeEvent.url });
        webview.current.reload();
      }}
    />
  ) : null;

  return (
    <View style={{ flex: 1, backgroundColor: '#ffffff' }}>
      <Pressable onPress={() => log('pressed', true)} style={{ height: 60, width: 200, backgroundColor: '#333366' }}>
        <Text style={{ color: '#ffffff', padding: 20 }}>Press</Text>
      </Pressable>
      {scrolled ? (
        <ScrollView ref={scroller} style={{ position: 'absolute', left: 100, top: 100, width: 600, height: 300 }}>
          <View style={{ height: 200 }} />
          {view}
          <View style={{ height: 400 }} />
        </ScrollView>
      ) : (
        <View style={{ position: 'absolute', left: 100, top: 100, width: 600, height: 400 }}>{view}</View>
      )}
      {sheet ? (
        <View
          onLayout={() => log('sheet', 'shown')}
          style={{ position: 'absolute', left: 0, top: 400, width: 1280, height: 460, backgroundColor: '#00ffff' }}
        />
      ) : null}
      {raced || racing ? (
        <View style={{ position: 'absolute', left: 750, top: 100, width: 300, height: 200 }}>
          <WebView source={{ uri: raced ? race.again[1] : race.orphan }} onMessage={onMessage} />
        </View>
      ) : null}
      <Modal visible={modal} transparent onShow={() => log('modal', 'shown')}>
        <View style={{ position: 'absolute', left: 250, top: 200, width: 300, height: 200, backgroundColor: '#ff0000' }}>
          <Text style={{ color: '#ffffff', padding: 20 }}>A Modal over the WebView</Text>
        </View>
      </Modal>
    </View>
  );
}

AppRegistry.registerComponent('tavrone', () => App);
