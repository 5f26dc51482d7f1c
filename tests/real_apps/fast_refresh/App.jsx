import { useState } from 'react';
import { Button, Text, View } from 'react-native';
import { greeting } from './greeting';

export default function App() {
  const [count, setCount] = useState(0);
  // render
  return (
    <View style={{ padding: 24 }}>
      <Text>{greeting} round-0</Text>
      <Button title={`pressed ${count}`} onPress={() => setCount(count + 1)} />
    </View>
  );
}
