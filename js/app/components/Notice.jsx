import { StyleSheet, Text, View } from 'react-native';
import { colors, text } from '../theme.js';

// A one-line outcome: an error in red, anything else plain.
export function Notice({ kind = 'info', children }) {
  const error = kind === 'error';
  return (
    <View style={[styles.box, error ? styles.error : styles.info]}>
      <Text style={[text.body, error && styles.errorText]} selectable>
        {children}
      </Text>
    </View>
  );
}

const styles = StyleSheet.create({
  box: { borderRadius: 7, borderWidth: 1, paddingHorizontal: 12, paddingVertical: 8 },
  info: { backgroundColor: colors.faint, borderColor: colors.border },
  error: { backgroundColor: colors.errorBack, borderColor: colors.errorBorder },
  errorText: { color: colors.errorText },
});
