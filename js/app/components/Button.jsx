import { Pressable, StyleSheet, Text } from 'react-native';
import { colors, fonts } from '../theme.js';

export function Button({ title, onPress, disabled, kind = 'primary' }) {
  const primary = kind === 'primary';
  return (
    <Pressable
      accessibilityRole="button"
      disabled={disabled}
      onPress={onPress}
      style={({ pressed, hovered }) => [
        styles.button,
        primary ? styles.primary : styles.secondary,
        hovered && !disabled && (primary ? styles.primaryHover : styles.secondaryHover),
        pressed && !disabled && (primary ? styles.primaryPressed : styles.secondaryPressed),
        disabled && styles.disabled,
      ]}
    >
      <Text style={[styles.label, primary ? styles.primaryLabel : styles.secondaryLabel]}>{title}</Text>
    </Pressable>
  );
}

const styles = StyleSheet.create({
  button: {
    height: 34,
    paddingHorizontal: 16,
    borderRadius: 7,
    borderWidth: 1,
    alignItems: 'center',
    justifyContent: 'center',
    cursor: 'pointer',
    userSelect: 'none',
  },
  primary: { backgroundColor: colors.accent, borderColor: colors.accent },
  primaryHover: { backgroundColor: colors.accentHover, borderColor: colors.accentHover },
  primaryPressed: { backgroundColor: colors.accentPressed, borderColor: colors.accentPressed },
  secondary: { backgroundColor: colors.card, borderColor: colors.border },
  secondaryHover: { backgroundColor: colors.faint },
  secondaryPressed: { backgroundColor: colors.border },
  disabled: { opacity: 0.5, cursor: 'default' },
  label: { fontFamily: fonts.body, fontSize: 14, fontWeight: '600' },
  primaryLabel: { color: '#ffffff' },
  secondaryLabel: { color: colors.text },
});
