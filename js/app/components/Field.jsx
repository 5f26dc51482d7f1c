import { StyleSheet, Text, TextInput, View } from 'react-native';
import { colors, fonts, text } from '../theme.js';

// The field is named by its label, as written (the label shows in capitals),
// so a screen reader says what it is for.
export function Field({ label, value, onChangeText, placeholder, width, onSubmitEditing, inputMode }) {
  return (
    <View style={[styles.field, width != null ? { width } : styles.grow]}>
      <Text style={text.label}>{label}</Text>
      <TextInput
        aria-label={label}
        style={styles.input}
        value={value}
        onChangeText={onChangeText}
        placeholder={placeholder}
        placeholderTextColor={colors.off}
        onSubmitEditing={onSubmitEditing}
        inputMode={inputMode}
        autoCorrect={false}
        spellCheck={false}
      />
    </View>
  );
}

const styles = StyleSheet.create({
  field: { gap: 6, minWidth: 0 },
  grow: { flex: 1 },
  input: {
    height: 34,
    paddingHorizontal: 10,
    borderWidth: 1,
    borderColor: colors.border,
    borderRadius: 7,
    backgroundColor: colors.card,
    fontFamily: fonts.body,
    fontSize: 14,
    color: colors.text,
  },
});
