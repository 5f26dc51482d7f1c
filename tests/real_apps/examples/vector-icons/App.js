// From Expo's "Expo Vector Icons" guide (@expo/vector-icons; its README's md-checkmark-circle is no longer in Ionicons) and the react-native-vector-icons README's "Icon Component" example (per-family package, default import as its Expo setup guide says).
import { View, StyleSheet } from 'react-native';
import Ionicons from '@expo/vector-icons/Ionicons';
import { FontAwesomeFreeSolid } from "@react-native-vector-icons/fontawesome-free-solid";

export default function App() {
  return (
    <View style={styles.container}>
      <Ionicons name="checkmark-circle" size={32} color="green" />
      <FontAwesomeFreeSolid name="rocket" size={30} color="#900" />
    </View>
  );
}

const styles = StyleSheet.create({
  container: {
    flex: 1,
    justifyContent: 'center',
    alignItems: 'center',
  },
});
