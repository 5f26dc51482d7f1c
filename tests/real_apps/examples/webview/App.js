// From react-native-webview's Guide (docs/Guide.md at v13.16.1), "Communicating between JS and Native": its injectedJavaScript, injectJavaScript and onMessage examples in one class component, with the Reference's postMessage(str) on a button; the source is EXPO_PUBLIC_WEBVIEW_URL (a loopback page the end-to-end test serves) instead of the project's GitHub page, runFirst ends with the Reference's injectedJavaScript example (post JSON.stringify(window.location)) in place of window.alert, and onMessage lists event.nativeEvent.data in a Text instead of alert().
import React, { Component } from 'react';
import { Button, Text, View } from 'react-native';
import { WebView } from 'react-native-webview';

const PAGE_URL = process.env.EXPO_PUBLIC_WEBVIEW_URL ?? 'http://127.0.0.1:8766/';

export default class App extends Component {
  state = { messages: [] };

  render() {
    const runFirst = `
      document.body.style.backgroundColor = 'red';
      window.ReactNativeWebView.postMessage(JSON.stringify(window.location));
      true; // note: this is required, or you'll sometimes get silent failures
    `;
    const run = `
      document.body.style.backgroundColor = 'blue';
      true;
    `;

    setTimeout(() => {
      this.webref.injectJavaScript(run);
    }, 3000);

    return (
      <View style={{ flex: 1 }}>
        <WebView
          ref={(r) => (this.webref = r)}
          source={{
            uri: PAGE_URL,
          }}
          onMessage={(event) => {
            const data = event.nativeEvent.data;
            this.setState(({ messages }) => ({ messages: [...messages, data] }));
          }}
          injectedJavaScript={runFirst}
        />
        <Button title="Send a message" onPress={() => this.webref.postMessage('Hello from the app')} />
        <Text>Messages: {this.state.messages.join(' | ')}</Text>
      </View>
    );
  }
}
