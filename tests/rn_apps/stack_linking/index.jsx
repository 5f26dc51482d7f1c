// @react-navigation/stack (JS stack with gestures) and a linking config.
import { NavigationContainer } from '@react-navigation/native';
import { createStackNavigator } from '@react-navigation/stack';
import { AppRegistry, Text, View } from 'react-native';
import { report, useReportMounted } from '../common/report.js';

const Stack = createStackNavigator();

const linking = {
  prefixes: ['tavrone://'],
  config: { screens: { Feed: 'feed', Profile: 'user/:name' } },
};

function Feed() {
  useReportMounted('Feed');
  return (
    <View style={{ flex: 1, alignItems: 'center', justifyContent: 'center' }}>
      <Text style={{ fontSize: 22 }}>Feed</Text>
    </View>
  );
}

function Profile({ route }) {
  useReportMounted(`Profile ${route.params?.name}`);
  return (
    <View style={{ flex: 1, alignItems: 'center', justifyContent: 'center' }}>
      <Text style={{ fontSize: 22 }}>Profile of {route.params?.name}</Text>
    </View>
  );
}

function App() {
  return (
    <NavigationContainer linking={linking} onReady={() => report('navigation ready')}>
      <Stack.Navigator initialRouteName="Feed">
        <Stack.Screen name="Feed" component={Feed} />
        <Stack.Screen name="Profile" component={Profile} />
      </Stack.Navigator>
    </NavigationContainer>
  );
}

AppRegistry.registerComponent('tavrone', () => App);
