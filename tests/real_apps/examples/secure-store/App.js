// expo-secure-store's documentation: setItemAsync, getItemAsync and
// deleteItemAsync as its usage example calls them, the synchronous getItem
// and setItem, and the keychainService option, one button each.
import { useState } from 'react';
import { Text, View, StyleSheet, Button } from 'react-native';
import * as SecureStore from 'expo-secure-store';

const key = 'session_token';
const value = 'tok-8f3a-VISIBLE-ONLY-TO-APP';
const workAccount = { keychainService: 'work account/2 (ünïcode)' };

export default function App() {
  const [result, setResult] = useState('Nothing yet');

  async function save() {
    await SecureStore.setItemAsync(key, value);
    await SecureStore.setItemAsync(key, 'work-secret-42', workAccount);
    setResult('Saved');
  }

  async function getValueFor() {
    const found = await SecureStore.getItemAsync(key);
    const work = await SecureStore.getItemAsync(key, workAccount);
    setResult(found ? `Value: ${found} / work: ${work}` : 'No values stored under that key.');
  }

  async function remove() {
    await SecureStore.deleteItemAsync(key);
    setResult('Deleted');
  }

  function saveAndReadSync() {
    SecureStore.setItem('sync_key', 'sync-value-7');
    setResult(`Sync: ${SecureStore.getItem('sync_key')}`);
  }

  async function invalidKey() {
    try {
      await SecureStore.setItemAsync('not a valid key/', value);
      setResult('Invalid key stored');
    } catch (error) {
      setResult(`Refused: ${error.message}`);
    }
  }

  async function available() {
    setResult(`Available: ${await SecureStore.isAvailableAsync()}`);
  }

  return (
    <View style={styles.container}>
      <Text style={styles.paragraph}>Save an item, and grab it later!</Text>
      <Button title="Save this key/value pair" onPress={save} />
      <Button title="Get the value" onPress={getValueFor} />
      <Button title="Delete the value" onPress={remove} />
      <Button title="Save and read synchronously" onPress={saveAndReadSync} />
      <Button title="Use an invalid key" onPress={invalidKey} />
      <Button title="Is it available" onPress={available} />
      <Text style={styles.paragraph}>{result}</Text>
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
  paragraph: {
    marginTop: 34,
    margin: 24,
    fontSize: 18,
    fontWeight: 'bold',
    textAlign: 'center',
  },
});
