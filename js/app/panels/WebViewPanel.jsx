import { useCallback, useState } from 'react';
import { StyleSheet, Text, View } from 'react-native';
import { WebView } from 'react-native-webview';
import { Card } from '../components/Card.jsx';
import { clockTime, colors, text } from '../theme.js';
import demoPage from '../webview/demo.html';

const source = { html: demoPage };

export function WebViewPanel() {
  const [message, setMessage] = useState(null);
  const onMessage = useCallback((event) => setMessage({ data: event.nativeEvent.data, time: new Date() }), []);
  return (
    <Card title="Web view" subtitle="Local HTML shown by react-native-webview">
      <View style={styles.frame}>
        <WebView source={source} onMessage={onMessage} title="Local demo page" />
      </View>
      <Text style={text.muted} numberOfLines={1}>
        {message ? `${clockTime(message.time)}  ${message.data}` : 'Messages from the page show here.'}
      </Text>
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
});
