import { useId } from 'react';
import { StyleSheet, Text, View } from 'react-native';
import { colors, fonts, text } from '../theme.js';

// A panel is a region named by its title, which is a heading: a screen
// reader lists the panels and jumps between them.
export function Card({ title, subtitle, right, children, style }) {
  const titleId = useId();
  return (
    <View style={[styles.card, style]} role="region" aria-labelledby={titleId}>
      <View style={styles.head}>
        <View style={styles.titles}>
          <Text style={styles.title} role="heading" aria-level={2} nativeID={titleId}>
            {title}
          </Text>
          {subtitle ? <Text style={text.muted}>{subtitle}</Text> : null}
        </View>
        {right}
      </View>
      <View style={styles.body}>{children}</View>
    </View>
  );
}

const styles = StyleSheet.create({
  card: {
    flex: 1,
    minWidth: 0,
    minHeight: 0,
    backgroundColor: colors.card,
    borderRadius: 10,
    borderWidth: 1,
    borderColor: colors.border,
    boxShadow: '0 1px 2px rgba(16, 24, 40, 0.06)',
    overflow: 'hidden',
  },
  head: {
    flexDirection: 'row',
    alignItems: 'center',
    paddingHorizontal: 18,
    paddingTop: 14,
    paddingBottom: 12,
    borderBottomWidth: 1,
    borderBottomColor: colors.border,
  },
  titles: { flex: 1, gap: 2 },
  title: { fontFamily: fonts.body, fontSize: 16, fontWeight: '600', color: colors.text },
  body: { flex: 1, minHeight: 0, padding: 18, gap: 12 },
});
