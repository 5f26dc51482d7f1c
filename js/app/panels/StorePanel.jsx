import { useState } from 'react';
import { Alert, StyleSheet, Text, View } from 'react-native';
import { Button } from '../components/Button.jsx';
import { Card } from '../components/Card.jsx';
import { Field } from '../components/Field.jsx';
import { Notice } from '../components/Notice.jsx';
import { callNative } from '../modules.js';
import { colors, errorMessage, text } from '../theme.js';

const kQuote = (value) => `“${value}”`;

export function StorePanel() {
  const [key, setKey] = useState('theme');
  const [value, setValue] = useState('dark');
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState(null);

  const run = (action, call, describe) => {
    if (busy) return;
    setBusy(true);
    const asked = key;
    call()
      .then(
        (result) => setOutcome({ kind: 'info', action, key: asked, text: describe(result, asked) }),
        (error) => setOutcome({ kind: 'error', action, key: asked, text: errorMessage(error) }),
      )
      .finally(() => setBusy(false));
  };

  const set = () =>
    run('setItem', () => callNative('TavStore', 'setItem', key, value), (_, k) => `Stored ${kQuote(k)}.`);
  const get = () =>
    run('getItem', () => callNative('TavStore', 'getItem', key), (result) => (result == null ? '(no item)' : kQuote(result)));
  const removeNow = () =>
    run('removeItem', () => callNative('TavStore', 'removeItem', key), (_, k) => `Removed ${kQuote(k)}.`);
  // Removing cannot be undone: a native dialog asks first, and its buttons'
  // callbacks decide.
  const remove = () => {
    const asked = key;
    const kept = () => setOutcome({ kind: 'info', action: 'removeItem', key: asked, text: `Kept ${kQuote(asked)}.` });
    Alert.alert(
      `Remove ${kQuote(asked)}?`,
      'The stored value is deleted from this machine.',
      [
        { text: 'Cancel', style: 'cancel', onPress: kept },
        { text: 'Remove', style: 'destructive', onPress: removeNow },
      ],
      { cancelable: true, onDismiss: kept },
    );
  };

  return (
    <Card title="Store" subtitle="Values encrypted for you on this machine">
      <View style={styles.fields}>
        <Field label="Key" value={key} onChangeText={setKey} width={180} />
        <Field label="Value" value={value} onChangeText={setValue} onSubmitEditing={set} />
      </View>
      <View style={styles.buttons}>
        <Button title="Set" onPress={set} disabled={busy} />
        <Button title="Get" onPress={get} disabled={busy} kind="secondary" />
        <Button title="Remove" onPress={remove} disabled={busy} kind="secondary" />
      </View>
      {/* A polite live region, there from the start: a screen reader says each result once it shows. */}
      <View aria-live="polite">
        {outcome ? (
          <View style={styles.outcome}>
            <Text style={text.mono}>
              {outcome.action}({JSON.stringify(outcome.key)})
            </Text>
            <Notice kind={outcome.kind}>{outcome.text}</Notice>
          </View>
        ) : (
          <Text style={text.muted}>Set, get or remove an item; the result shows here.</Text>
        )}
      </View>
    </Card>
  );
}

const styles = StyleSheet.create({
  fields: { flexDirection: 'row', gap: 12 },
  buttons: { flexDirection: 'row', gap: 8 },
  outcome: { gap: 6, borderTopWidth: 1, borderTopColor: colors.border, paddingTop: 12 },
});
