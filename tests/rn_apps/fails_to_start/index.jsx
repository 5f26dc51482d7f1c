// A component that throws in the app's first render, with nothing to catch
// it: the window must say so, and the run must end as a failure.
import { AppRegistry, Text, View } from 'react-native';

function Broken() {
  throw new Error('the profile screen has no user');
}

function App() {
  return (
    <View>
      <Text>Before the broken part</Text>
      <Broken />
    </View>
  );
}

AppRegistry.registerComponent('tavrone', () => App);
