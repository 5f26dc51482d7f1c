import { useState } from 'react';
import { Image, StyleSheet, Text, View } from 'react-native';
import { Button } from '../components/Button.jsx';
import { Card } from '../components/Card.jsx';
import { Field } from '../components/Field.jsx';
import { Notice } from '../components/Notice.jsx';
import { callNative } from '../modules.js';
import { colors, errorMessage, fonts, text } from '../theme.js';

// The limit as the module takes it: a number, where 0 or less means its default.
function parseLimit(textValue) {
  const trimmed = textValue.trim();
  if (trimmed === '') return 0;
  const value = Number(trimmed);
  return Number.isFinite(value) ? value : null;
}

function encodedSize(base64) {
  const padding = base64.endsWith('==') ? 2 : base64.endsWith('=') ? 1 : 0;
  const bytes = Math.max(0, (base64.length / 4) * 3 - padding);
  return bytes >= 1024 * 1024 ? `${(bytes / (1024 * 1024)).toFixed(1)} MB` : `${Math.max(1, Math.round(bytes / 1024))} KB`;
}

function Detail({ label, value }) {
  return (
    <View style={styles.detail}>
      <Text style={text.label}>{label}</Text>
      <Text style={styles.detailValue} selectable numberOfLines={1}>
        {value}
      </Text>
    </View>
  );
}

export function ImagePanel() {
  const [limit, setLimit] = useState('1600');
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState(null);
  const maxEdge = parseLimit(limit);

  const pick = () => {
    if (busy || maxEdge == null) return;
    setBusy(true);
    const started = performance.now();
    callNative('TavImagePicker', 'pick', maxEdge)
      .then(
        (record) => {
          const took = performance.now() - started;
          setOutcome(record == null ? { kind: 'cancelled' } : { kind: 'picked', record, took });
        },
        (error) => setOutcome({ kind: 'error', message: errorMessage(error) }),
      )
      .finally(() => setBusy(false));
  };

  return (
    <Card title="Image" subtitle="Pick a picture; it comes back scaled to the size limit">
      <View style={styles.controls}>
        <Field label="Size limit (px)" value={limit} onChangeText={setLimit} width={140} inputMode="numeric" onSubmitEditing={pick} />
        <Button title={busy ? 'Picking…' : 'Pick'} onPress={pick} disabled={busy || maxEdge == null} />
        <Text style={[text.muted, styles.hint]}>{maxEdge == null ? 'The limit must be a number.' : '0 or empty: 1600 px'}</Text>
      </View>
      {/* Announced as it changes: the error, the cancel, or what was picked. */}
      <View aria-live="polite">
        {outcome?.kind === 'error' ? <Notice kind="error">{outcome.message}</Notice> : null}
        {outcome?.kind === 'cancelled' ? <Notice>Cancelled</Notice> : null}
        {outcome?.kind === 'picked' ? (
          <Text style={styles.announced}>{`Picked ${outcome.record.fileName}, ${outcome.record.width} × ${outcome.record.height}`}</Text>
        ) : null}
      </View>
      {outcome?.kind === 'picked' ? (
        <View style={styles.result}>
          <View style={styles.preview}>
            <Image
              source={{ uri: `data:${outcome.record.type};base64,${outcome.record.base64}` }}
              style={styles.image}
              resizeMode="contain"
              accessibilityLabel={outcome.record.fileName}
            />
          </View>
          <View style={styles.details}>
            <Detail label="File" value={outcome.record.fileName} />
            <Detail label="Source size" value={`${outcome.record.width} × ${outcome.record.height}`} />
            <Detail label="Type" value={`${outcome.record.type}, ${encodedSize(outcome.record.base64)}`} />
            <Detail label="Took" value={`${Math.round(outcome.took)} ms`} />
          </View>
        </View>
      ) : null}
      {outcome?.kind !== 'picked' ? (
        <View style={[styles.preview, styles.placeholder]}>
          <Text style={text.muted}>No picture yet</Text>
        </View>
      ) : null}
    </Card>
  );
}

const styles = StyleSheet.create({
  controls: { flexDirection: 'row', alignItems: 'flex-end', gap: 12 },
  hint: { paddingBottom: 8 },
  result: { flex: 1, minHeight: 0, flexDirection: 'row', gap: 16 },
  preview: {
    flex: 1,
    minHeight: 0,
    borderRadius: 8,
    backgroundColor: colors.faint,
    borderWidth: 1,
    borderColor: colors.border,
    overflow: 'hidden',
  },
  placeholder: { alignItems: 'center', justifyContent: 'center', borderStyle: 'dashed' },
  image: { flex: 1, width: '100%', height: '100%' },
  details: { width: 190, gap: 10 },
  detail: { gap: 2 },
  detailValue: { fontFamily: fonts.body, fontSize: 14, color: colors.text },
  // For the live region only: the details below show the same to the eye.
  announced: { position: 'absolute', width: 1, height: 1, margin: -1, overflow: 'hidden' },
});
