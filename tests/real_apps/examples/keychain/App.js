// react-native-keychain's documentation: its usage example (store, load,
// reset a generic password), internet credentials for a server, the
// service listing and the biometry check, one button each.
import { useState } from 'react';
import { Text, View, StyleSheet, Button } from 'react-native';
import * as Keychain from 'react-native-keychain';

const server = 'https://api.example.com:8443/v1?tenant=ünï';

export default function App() {
  const [result, setResult] = useState('Nothing yet');

  async function store() {
    const username = 'zuck';
    const password = 'poniesRgr8-PLAIN';
    await Keychain.setGenericPassword(username, password);
    await Keychain.setGenericPassword('mail@example.com', 'mail-pass-9', { service: 'mail service/imap' });
    setResult('Stored');
  }

  async function load() {
    try {
      const credentials = await Keychain.getGenericPassword();
      if (credentials) {
        const mail = await Keychain.getGenericPassword({ service: 'mail service/imap' });
        setResult(`Credentials successfully loaded for user ${credentials.username} / ${credentials.password} / ${mail.username}`);
      } else {
        setResult('No credentials stored');
      }
    } catch (error) {
      setResult(`Failed to access Keychain: ${error.code} ${error.message}`);
    }
  }

  async function reset() {
    await Keychain.resetGenericPassword();
    setResult('Reset');
  }

  async function internet() {
    await Keychain.setInternetCredentials(server, 'api-user', 'api-pass-3');
    const credentials = await Keychain.getInternetCredentials(server);
    const has = await Keychain.hasInternetCredentials({ server });
    const services = await Keychain.getAllGenericPasswordServices();
    setResult(`Server ${credentials.server} user ${credentials.username} has ${has} services ${services.join(',')}`);
  }

  async function biometry() {
    const type = await Keychain.getSupportedBiometryType();
    setResult(`Biometry: ${type}`);
  }

  return (
    <View style={styles.container}>
      <Button title="Store credentials" onPress={store} />
      <Button title="Load credentials" onPress={load} />
      <Button title="Reset credentials" onPress={reset} />
      <Button title="Internet credentials" onPress={internet} />
      <Button title="Supported biometry" onPress={biometry} />
      <Text style={styles.result}>{result}</Text>
    </View>
  );
}

const styles = StyleSheet.create({
  container: {
    flex: 1,
    justifyContent: 'center',
    padding: 8,
    gap: 8,
  },
  result: {
    margin: 24,
    fontSize: 16,
    textAlign: 'center',
  },
});
