import { StyleSheet } from 'react-native';

export const colors = {
  page: '#eef1f5',
  header: '#1d2433',
  headerText: '#ffffff',
  headerMuted: '#a9b3c6',
  card: '#ffffff',
  border: '#dde2ea',
  text: '#1d2433',
  muted: '#667085',
  faint: '#f6f8fb',
  accent: '#2f6fed',
  accentPressed: '#2459c4',
  accentHover: '#3b7af5',
  good: '#1f9d55',
  off: '#b5bdca',
  errorText: '#a8201a',
  errorBack: '#fdeeed',
  errorBorder: '#f4c7c3',
};

export const fonts = {
  body: 'system-ui, -apple-system, "Segoe UI", Cantarell, "Noto Sans", "DejaVu Sans", sans-serif',
  mono: 'ui-monospace, "DejaVu Sans Mono", "Noto Sans Mono", monospace',
};

export const text = StyleSheet.create({
  body: { fontFamily: fonts.body, fontSize: 14, lineHeight: 20, color: colors.text },
  muted: { fontFamily: fonts.body, fontSize: 13, lineHeight: 18, color: colors.muted },
  label: {
    fontFamily: fonts.body,
    fontSize: 12,
    fontWeight: '600',
    letterSpacing: 0.3,
    textTransform: 'uppercase',
    color: colors.muted,
  },
  mono: { fontFamily: fonts.mono, fontSize: 13, lineHeight: 18, color: colors.text },
});

// "14:03:27" in the viewer's clock.
export function clockTime(date) {
  const two = (n) => String(n).padStart(2, '0');
  return `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`;
}

// The message to show for a rejected call: what the native side wrote.
export function errorMessage(error) {
  if (error != null && typeof error.message === 'string' && error.message !== '') return error.message;
  return String(error);
}
