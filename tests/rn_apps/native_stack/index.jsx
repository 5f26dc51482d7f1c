// @react-navigation/native with native-stack and a linking config: a
// `tavrone://` link opens its screen at start-up and while running.
import { NavigationContainer } from '@react-navigation/native';
import { createNativeStackNavigator } from '@react-navigation/native-stack';
import { AppRegistry, Button, Linking, Text, View } from 'react-native';
import { report, useReportMounted } from '../common/report.js';

const Stack = createNativeStackNavigator();

const linking = {
  prefixes: ['tavrone://'],
  config: { screens: { Home: '', Details: 'details/:id' } },
};

function Home({ navigation }) {
  useReportMounted('Home');
  return (
    <View style={{ flex: 1, alignItems: 'center', justifyContent: 'center', gap: 12 }}>
      <Text style={{ fontSize: 22 }}>Home screen</Text>
      <Button title="Open details 7" onPress={() => navigation.navigate('Details', { id: '7' })} />
    </View>
  );
}

function Details({ route }) {
  useReportMounted(`Details ${route.params?.id}`);
  return (
    <View style={{ flex: 1, alignItems: 'center', justifyContent: 'center' }}>
      <Text style={{ fontSize: 22 }}>Details {route.params?.id}</Text>
    </View>
  );
}

function App() {
  return (
    <NavigationContainer linking={linking} onReady={() => report('navigation ready')}>
      <Stack.Navigator>
        <Stack.Screen name="Home" component={Home} />
        <Stack.Screen name="Details" component={Details} />
      </Stack.Navigator>
    </NavigationContainer>
  );
}

Linking.getInitialURL().then((url) => report('initial url', url));
AppRegistry.registerComponent('tavrone', () => App);
