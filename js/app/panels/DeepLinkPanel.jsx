import { useSyncExternalStore } from 'react';
import { ScrollView, StyleSheet, Text, View } from 'react-native';
import { Card } from '../components/Card.jsx';
import { Notice } from '../components/Notice.jsx';
import { deepLinkState, subscribeDeepLinks } from '../deep_links.js';
import { clockTime, colors, errorMessage, fonts, text } from '../theme.js';

function statusLine({ status, error }) {
  switch (status) {
    case 'starting':
      return { kind: 'info', text: 'Asking for the start-up link…' };
    case 'ready':
      return { kind: 'info', text: 'No link was waiting at start-up.' };
    case 'ready-with-link':
      return null;
    default:
      return { kind: 'error', text: errorMessage(error) };
  }
}

export function DeepLinkPanel() {
  const state = useSyncExternalStore(subscribeDeepLinks, deepLinkState);
  const status = statusLine(state);
  return (
    <Card
      title="Deep links"
      subtitle="The start-up link and every “url” event; tavrone://item/42 opens a screen"
      right={<Text style={styles.count}>{state.entries.length}</Text>}
    >
      <View aria-live="polite">
        {status ? <Notice kind={status.kind}>{status.text}</Notice> : null}
        {state.entries.length > 0 ? (
          <Text style={styles.announced}>{`Link ${state.entries.length}: ${state.entries[0].url}`}</Text>
        ) : null}
      </View>
      <ScrollView style={styles.list} contentContainerStyle={styles.listContent}>
        {state.entries.map((entry) => (
          <View key={entry.id} style={styles.row}>
            <Text style={styles.time}>{clockTime(entry.time)}</Text>
            <Text style={[styles.badge, entry.via === 'ready' ? styles.badgeReady : styles.badgeEvent]}>
              {entry.via === 'ready' ? 'start-up' : 'event'}
            </Text>
            <Text style={styles.url} selectable numberOfLines={2}>
              {entry.url}
            </Text>
          </View>
        ))}
        {state.entries.length === 0 ? <Text style={[text.muted, styles.empty]}>No links yet. Open a tavrone:// link while the app runs.</Text> : null}
      </ScrollView>
    </Card>
  );
}

const styles = StyleSheet.create({
  count: {
    minWidth: 28,
    paddingHorizontal: 8,
    paddingVertical: 2,
    borderRadius: 12,
    backgroundColor: colors.faint,
    borderWidth: 1,
    borderColor: colors.border,
    textAlign: 'center',
    fontFamily: fonts.body,
    fontSize: 12,
    fontWeight: '600',
    color: colors.muted,
  },
  list: { flex: 1, minHeight: 0 },
  listContent: { gap: 6 },
  row: {
    flexDirection: 'row',
    alignItems: 'center',
    gap: 10,
    paddingVertical: 6,
    paddingHorizontal: 10,
    borderRadius: 7,
    backgroundColor: colors.faint,
  },
  time: { ...text.mono, color: colors.muted, width: 64 },
  badge: {
    fontFamily: fonts.body,
    fontSize: 11,
    fontWeight: '600',
    paddingHorizontal: 7,
    paddingVertical: 1,
    borderRadius: 10,
    overflow: 'hidden',
  },
  badgeReady: { backgroundColor: '#e6f4ea', color: colors.good },
  badgeEvent: { backgroundColor: '#e8effd', color: colors.accent },
  url: { ...text.mono, flex: 1, minWidth: 0 },
  empty: { paddingVertical: 6 },
  // For the live region only: the list shows the same to the eye.
  announced: { position: 'absolute', width: 1, height: 1, margin: -1, overflow: 'hidden' },
});
