// @react-native-async-storage/async-storage: counts the runs it has seen.
import AsyncStorage from '@react-native-async-storage/async-storage';
import { useEffect, useState } from 'react';
import { AppRegistry, Text, View } from 'react-native';
import { report } from '../common/report.js';

function App() {
  const [runs, setRuns] = useState(null);
  useEffect(() => {
    (async () => {
      const before = Number((await AsyncStorage.getItem('runs')) ?? '0');
      await AsyncStorage.setItem('runs', String(before + 1));
      setRuns(before + 1);
      report('async storage runs', before + 1);
      // Closed as a user would, once the count is on screen.
      setTimeout(() => window.close(), 3000);
    })().catch((error) => report('async storage failed', error.message));
  }, []);
  return (
    <View style={{ flex: 1, alignItems: 'center', justifyContent: 'center' }}>
      <Text style={{ fontSize: 22 }}>Runs: {runs ?? '…'}</Text>
    </View>
  );
}

AppRegistry.registerComponent('tavrone', () => App);
