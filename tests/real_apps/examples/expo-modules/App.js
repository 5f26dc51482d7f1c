// Expo SDK 57 docs, one screen: Constants (expoConfig.name), "Linking into your app" (Linking.useURL) and "into other apps" (Linking.createURL), Font (useFonts) with the "Expo Vector Icons" guide's Ionicons, Clipboard and Haptics usage.
import { useState } from 'react';
import { View, Text, Button, StyleSheet } from 'react-native';
import Constants from 'expo-constants';
import * as Linking from 'expo-linking';
import { useFonts } from 'expo-font';
import Ionicons from '@expo/vector-icons/Ionicons';
import * as Clipboard from 'expo-clipboard';
import * as Haptics from 'expo-haptics';

export default function App() {
  const url = Linking.useURL();
  const redirectUrl = Linking.createURL('path/into/app', {
    queryParams: { hello: 'world' },
  });

  const [loaded, error] = useFonts(Ionicons.font);

  const [copiedText, setCopiedText] = useState('');

  const copyToClipboard = async () => {
    await Clipboard.setStringAsync('hello world');
  };

  const fetchCopiedText = async () => {
    const text = await Clipboard.getStringAsync();
    setCopiedText(text);
  };

  const vibrate = async () => {
    try {
      await Haptics.notificationAsync(Haptics.NotificationFeedbackType.Success);
    } catch (e) {
      console.log('Haptics unavailable', e);
    }
  };

  return (
    <View style={styles.container}>
      <Text>{Constants.expoConfig.name}</Text>
      <Text>URL: {url}</Text>
      <Text>{redirectUrl}</Text>
      {loaded || error ? <Ionicons name="checkmark-circle" size={32} color="green" /> : null}
      <Button title="Click here to copy to Clipboard" onPress={copyToClipboard} />
      <Button title="View copied text" onPress={fetchCopiedText} />
      <Text style={styles.copiedText}>{copiedText}</Text>
      <Button title="Success" onPress={vibrate} />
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
