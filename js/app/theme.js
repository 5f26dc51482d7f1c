import { StyleSheet } from 'react-native';

// The two palettes. The desktop's colour scheme picks one (useColorScheme
// follows it live); styles name the colours through CSS variables, so a
// change of scheme repaints every component without re-creating its styles.
export const palettes = {
  light: {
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
  },
  dark: {
    page: '#12161f',
    header: '#0b0e14',
    headerText: '#f2f4f8',
    headerMuted: '#8a94a8',
    card: '#1b212d',
    border: '#2c3444',
    text: '#e6e9ef',
    muted: '#98a2b3',
    faint: '#232a38',
    accent: '#5b8ef5',
    accentPressed: '#4a7be0',
    accentHover: '#6d9bf7',
    good: '#3fbf73',
    off: '#5a6477',
    errorText: '#ff8f86',
    errorBack: '#3a1e1e',
    errorBorder: '#6b2f2b',
  },
};

const variable = (name) => `--tav-${name.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)}`;

export const colors = Object.fromEntries(Object.keys(palettes.light).map((name) => [name, `var(${variable(name)})`]));

// Puts the scheme's palette on the page's root element.
export function applyPalette(scheme, doc = globalThis.document) {
  const palette = palettes[scheme] ?? palettes.light;
  const style = doc?.documentElement?.style;
  if (style == null) return;
  for (const [name, value] of Object.entries(palette)) style.setProperty(variable(name), value);
  style.setProperty('color-scheme', scheme === 'dark' ? 'dark' : 'light');
}

// The desktop's UI face first. fontconfig's own system-ui alias already
// stands for Cantarell and Segoe UI, and no Linux face is named
// -apple-system, so those names are not repeated: the web view tries each
// name of a list in turn for every size and weight of text, and a name that
// is not installed costs about a millisecond of the first frame each time.
export const fonts = {
  body: 'system-ui, "Noto Sans", "DejaVu Sans", sans-serif',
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
