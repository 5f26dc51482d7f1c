import { DarkTheme, DefaultTheme, NavigationContainer } from '@react-navigation/native';
import { createNativeStackNavigator } from '@react-navigation/native-stack';
import { useLayoutEffect } from 'react';
import { Appearance, ScrollView, StyleSheet, Text, View, useColorScheme, useWindowDimensions } from 'react-native';
import { DeepLinkPanel } from './panels/DeepLinkPanel.jsx';
import { ImagePanel } from './panels/ImagePanel.jsx';
import { StorePanel } from './panels/StorePanel.jsx';
import { WebViewPanel } from './panels/WebViewPanel.jsx';
import { moduleNames, nativeModule } from './modules.js';
import { ItemScreen } from './screens/ItemScreen.jsx';
import { applyPalette, colors, fonts, palettes } from './theme.js';

// A `tavrone://item/<id>` link opens the item's screen, whether it started
// the app or arrived while it runs; every link is also listed on the
// dashboard.
export const linking = {
  prefixes: ['tavrone://'],
  config: { screens: { Dashboard: '', Item: 'item/:id' } },
};

const Stack = createNativeStackNavigator();

function navigationTheme(scheme) {
  const base = scheme === 'dark' ? DarkTheme : DefaultTheme;
  const palette = palettes[scheme] ?? palettes.light;
  return {
    ...base,
    colors: {
      ...base.colors,
      primary: palette.accent,
      background: palette.page,
      card: palette.card,
      text: palette.text,
      border: palette.border,
    },
  };
}

// The first frame already has the desktop's colours.
applyPalette(Appearance.getColorScheme());

function ModuleChip({ name }) {
  const present = nativeModule(name) != null;
  return (
    <View style={styles.chip} accessibilityLabel={`${name} ${present ? 'available' : 'missing'}`}>
      <View style={[styles.dot, { backgroundColor: present ? colors.good : colors.off }]} />
      <Text style={styles.chipText}>{name}</Text>
    </View>
  );
}

// Below this width the header has room for the name and the module chips
// only: the tagline goes rather than pushing the chips out of the window.
const kTaglineMinWidth = 760;

function Dashboard() {
  const { width } = useWindowDimensions();
  return (
    <View style={styles.window}>
      <View style={styles.header}>
        <View style={styles.brand}>
          <View style={styles.logo}>
            <Text style={styles.logoText}>t</Text>
          </View>
          <Text style={styles.appName} role="heading" aria-level={1}>
            tavrone
          </Text>
          {width >= kTaglineMinWidth && <Text style={styles.tagline}>React Native on the Linux desktop</Text>}
        </View>
        <View style={styles.chips}>
          {moduleNames.map((name) => (
            <ModuleChip key={name} name={name} />
          ))}
        </View>
      </View>
      {/* The panels share the window; below a useful size they scroll instead of squeezing. */}
      <ScrollView style={styles.scroller} contentContainerStyle={styles.grid}>
        <View style={styles.row}>
          <DeepLinkPanel />
          <ImagePanel />
        </View>
        <View style={styles.row}>
          <StorePanel />
          <WebViewPanel />
        </View>
      </ScrollView>
    </View>
  );
}

export function App() {
  const scheme = useColorScheme();
  useLayoutEffect(() => applyPalette(scheme), [scheme]);
  return (
    <NavigationContainer linking={linking} theme={navigationTheme(scheme)}>
      <Stack.Navigator screenOptions={{ headerShown: false }}>
        <Stack.Screen name="Dashboard" component={Dashboard} options={{ title: 'tavrone' }} />
        <Stack.Screen name="Item" component={ItemScreen} options={{ headerShown: true, title: 'Linked item' }} />
      </Stack.Navigator>
    </NavigationContainer>
  );
}

const styles = StyleSheet.create({
  window: { flex: 1, minHeight: 0, backgroundColor: colors.page },
  header: {
    height: 60,
    flexDirection: 'row',
    alignItems: 'center',
    justifyContent: 'space-between',
    paddingHorizontal: 24,
    backgroundColor: colors.header,
  },
  brand: { flexDirection: 'row', alignItems: 'center', gap: 12 },
  logo: {
    width: 30,
    height: 30,
    borderRadius: 8,
    backgroundColor: colors.accent,
    alignItems: 'center',
    justifyContent: 'center',
  },
  logoText: { fontFamily: fonts.body, fontSize: 19, fontWeight: '700', color: '#ffffff', marginTop: -2 },
  appName: { fontFamily: fonts.body, fontSize: 19, fontWeight: '700', color: colors.headerText, letterSpacing: 0.2 },
  tagline: { fontFamily: fonts.body, fontSize: 13, color: colors.headerMuted, marginLeft: 4 },
  chips: { flexDirection: 'row', gap: 8 },
  chip: {
    flexDirection: 'row',
    alignItems: 'center',
    gap: 6,
    paddingHorizontal: 10,
    paddingVertical: 4,
    borderRadius: 14,
    backgroundColor: 'rgba(255, 255, 255, 0.08)',
  },
  dot: { width: 8, height: 8, borderRadius: 4 },
  chipText: { fontFamily: fonts.body, fontSize: 12, color: colors.headerText },
  scroller: { flex: 1 },
  grid: { flexGrow: 1, minHeight: 700, padding: 20, gap: 20 },
  row: { flex: 1, minHeight: 0, flexDirection: 'row', gap: 20 },
});
