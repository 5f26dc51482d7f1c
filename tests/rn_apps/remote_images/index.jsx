// Two remote pictures, one over https and one over cleartext http, at the
// addresses the test serves (given through the app's .env as Expo apps
// give theirs); the page's policy lets the first be fetched and refuses the
// second, saying so.
import { useEffect } from 'react';
import { AppRegistry, Image, View } from 'react-native';
import { report } from '../common/report.js';

function App() {
  useEffect(() => report('rendered images'), []);
  return (
    <View style={{ flexDirection: 'row', gap: 16, padding: 16 }}>
      <Image source={{ uri: process.env.EXPO_PUBLIC_HTTPS_IMAGE }} style={{ width: 64, height: 64 }} />
      <Image source={{ uri: process.env.EXPO_PUBLIC_HTTP_IMAGE }} style={{ width: 64, height: 64 }} />
    </View>
  );
}

AppRegistry.registerComponent('tavrone', () => App);
