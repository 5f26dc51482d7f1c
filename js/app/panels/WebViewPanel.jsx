import { useCallback, useRef, useState } from 'react';
import { StyleSheet, Text, View } from 'react-native';
import { WebView } from 'react-native-webview';
import { Button } from '../components/Button.jsx';
import { Card } from '../components/Card.jsx';
import { clockTime, colors, text } from '../theme.js';
import demoPage from '../webview/demo.html';

const source = { html: demoPage };

export function WebViewPanel() {
  const webview = useRef(null);
  const [message, setMessage] = useState(null);
  const [sent, setSent] = useState(0);
  const onMessage = useCallback(
    (event) => setMessage({ data: event.nativeEvent.data, origin: event.nativeEvent.origin, time: new Date() }),
    [],
  );
  const send = useCallback(() => {
    const next = sent + 1;
    setSent(next);
    webview.current?.postMessage(`Hello #${next} from the app`);
  }, [sent]);
  return (
    <Card title="Web view" subtitle="Local HTML in a web view of its own, shown by react-native-webview">
      <View style={styles.frame}>
        <WebView ref={webview} source={source} onMessage={onMessage} originWhitelist={['*']} />
      </View>
      <View style={styles.row}>
        <Text style={[text.muted, styles.message]} numberOfLines={1}>
          {message
            ? `${clockTime(message.time)}  ${message.data}  (origin ${message.origin})`
            : 'Messages from the page show here.'}
        </Text>
        <Button title="Send to the page" onPress={send} kind="secondary" />
      </View>
    </Card>
  );
}

const styles = StyleSheet.create({
  frame: {
    flex: 1,
    minHeight: 0,
    borderRadius: 8,
    borderWidth: 1,
    borderColor: colors.border,
    overflow: 'hidden',
  },
  row: { flexDirection: 'row', alignItems: 'center', gap: 12 },
  message: { flex: 1 },
});
