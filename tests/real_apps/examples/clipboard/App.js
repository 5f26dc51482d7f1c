// expo-clipboard's documentation: its usage example (copy, then view the copied text) and addClipboardListener's example, whose alert() is a line of the screen here.
import * as React from 'react';
import { View, Text, Button, StyleSheet } from 'react-native';
import * as Clipboard from 'expo-clipboard';

export default function App() {
  const [copiedText, setCopiedText] = React.useState('');
  const [heard, setHeard] = React.useState('Nothing heard yet');

  React.useEffect(() => {
    const subscription = Clipboard.addClipboardListener(({ contentTypes }) => {
      if (contentTypes.includes(Clipboard.ContentType.PLAIN_TEXT)) {
        Clipboard.getStringAsync().then((content) => {
          setHeard('Copy pasted from clipboard: ' + content);
        });
      } else if (contentTypes.includes(Clipboard.ContentType.IMAGE)) {
        setHeard('Yay! Clipboard contains an image');
      }
    });
    return () => Clipboard.removeClipboardListener(subscription);
  }, []);

  const copyToClipboard = async () => {
    await Clipboard.setStringAsync('hello world');
  };

  const fetchCopiedText = async () => {
    const text = await Clipboard.getStringAsync();
    setCopiedText(text);
  };

  return (
    <View style={styles.container}>
      <Button title="Click here to copy to Clipboard" onPress={copyToClipboard} />
      <Button title="View copied text" onPress={fetchCopiedText} />
      <Text style={styles.copiedText}>{copiedText}</Text>
      <Text>{heard}</Text>
    </View>
  );
}

const styles = StyleSheet.create({
  container: {
    flex: 1,
    justifyContent: 'center',
    alignItems: 'center',
  },
  copiedText: {
    marginTop: 10,
    color: 'red',
  },
});
