import { ScrollView, StyleSheet, Text, View } from 'react-native';
import { DeepLinkPanel } from './panels/DeepLinkPanel.jsx';
import { ImagePanel } from './panels/ImagePanel.jsx';
import { StorePanel } from './panels/StorePanel.jsx';
import { WebViewPanel } from './panels/WebViewPanel.jsx';
import { moduleNames, nativeModule } from './modules.js';
import { colors, fonts } from './theme.js';

function ModuleChip({ name }) {
  const present = nativeModule(name) != null;
  return (
    <View style={styles.chip} accessibilityLabel={`${name} ${present ? 'available' : 'missing'}`}>
      <View style={[styles.dot, { backgroundColor: present ? colors.good : colors.off }]} />
      <Text style={styles.chipText}>{name}</Text>
    </View>
  );
}

export function App() {
  return (
    <View style={styles.window}>
      <View style={styles.header}>
        <View style={styles.brand}>
          <View style={styles.logo}>
            <Text style={styles.logoText}>t</Text>
          </View>
          <Text style={styles.appName}>tavrone</Text>
          <Text style={styles.tagline}>React Native on the Linux desktop</Text>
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
