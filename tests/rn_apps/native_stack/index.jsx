// @react-navigation/native with native-stack and a linking config: a
// `tavrone://` link opens its screen at start-up and while running.
import { NavigationContainer } from '@react-navigation/native';
import { createNativeStackNavigator } from '@react-navigation/native-stack';
import { useEffect } from 'react';
import { AppRegistry, Button, Linking, Text, View } from 'react-native';
import { report, useReportMounted } from '../common/report.js';

const Stack = createNativeStackNavigator();

// A screen under another stays mounted; coming back to it is a focus.
function useReportFocus(navigation, what) {
  useEffect(() => navigation.addListener('focus', () => report('focused', what)), [navigation, what]);
}

const linking = {
  prefixes: ['tavrone://'],
  config: { screens: { Home: '', Details: 'details/:id' } },
};

function Home({ navigation }) {
  useReportMounted('Home');
  useReportFocus(navigation, 'Home');
  return (
    <View style={{ flex: 1, alignItems: 'center', justifyContent: 'center', gap: 12 }}>
      <Text style={{ fontSize: 22 }}>Home screen</Text>
      <Button title="Open details 7" onPress={() => navigation.navigate('Details', { id: '7' })} />
    </View>
  );
}

function Details({ navigation, route }) {
  useReportMounted(`Details ${route.params?.id}`);
  useReportFocus(navigation, `Details ${route.params?.id}`);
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
