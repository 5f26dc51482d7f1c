// react-native-gesture-handler: a root view and a pressable button.
import { AppRegistry, Text, View } from 'react-native';
import { GestureHandlerRootView, RectButton } from 'react-native-gesture-handler';
import { report, useReportMounted } from '../common/report.js';

function App() {
  useReportMounted('gesture handler');
  return (
    <GestureHandlerRootView style={{ flex: 1 }}>
      <View style={{ flex: 1, alignItems: 'center', justifyContent: 'center' }}>
        <RectButton style={{ padding: 16, backgroundColor: '#2f6fed', borderRadius: 8 }} onPress={() => report('pressed')}>
          <Text style={{ color: 'white' }}>A gesture handler button</Text>
        </RectButton>
      </View>
    </GestureHandlerRootView>
  );
}

AppRegistry.registerComponent('tavrone', () => App);
