// react-native-svg and react-native-safe-area-context, with a bundled image
// (with its @2x variant) through the asset registry.
import { AppRegistry, Image, Text, View } from 'react-native';
import { SafeAreaProvider, useSafeAreaInsets } from 'react-native-safe-area-context';
import Svg, { Circle, Path, Rect } from 'react-native-svg';
import { report, useReportMounted } from '../common/report.js';
import dot from './dot.png';

function Content() {
  const insets = useSafeAreaInsets();
  useReportMounted(`svg insets ${insets.top},${insets.right},${insets.bottom},${insets.left}`);
  return (
    <View style={{ flex: 1, alignItems: 'center', justifyContent: 'center', gap: 16 }}>
      <Svg width={200} height={200} viewBox="0 0 100 100">
        <Rect x="5" y="5" width="90" height="90" rx="12" fill="#2f6fed" />
        <Circle cx="50" cy="50" r="28" fill="#ffffff" />
        <Path d="M38 50 L47 59 L64 41" stroke="#1f9d55" strokeWidth="6" fill="none" />
      </Svg>
      <Image source={dot} style={{ width: 32, height: 32 }} onLoad={() => report('image loaded')} />
      <Text>svg and safe area</Text>
    </View>
  );
}

AppRegistry.registerComponent('tavrone', () => () => (
  <SafeAreaProvider>
    <Content />
  </SafeAreaProvider>
));
