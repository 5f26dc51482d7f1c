import { StyleSheet, Text, View } from 'react-native';
import { Button } from '../components/Button.jsx';
import { Card } from '../components/Card.jsx';
import { colors, text } from '../theme.js';

// The screen a `tavrone://item/<id>` link opens. Back (the header's arrow,
// Escape, Alt+Left or the mouse's back button) returns to the dashboard.
export function ItemScreen({ navigation, route }) {
  const id = route.params?.id ?? '';
  return (
    <View style={styles.page}>
      <Card title={`Item ${id}`} subtitle="Opened by a tavrone:// link" style={styles.card}>
        <Text style={text.body}>
          This screen belongs to the link <Text style={text.mono}>tavrone://item/{id}</Text>. A link opens it when it
          starts the app and when it arrives while the app runs.
        </Text>
        <Text style={text.muted}>Escape, Alt+Left or the mouse's back button go back, like the arrow above.</Text>
        <View style={styles.buttons}>
          <Button
            title="Back to the dashboard"
            onPress={() => (navigation.canGoBack() ? navigation.goBack() : navigation.navigate('Dashboard'))}
          />
        </View>
      </Card>
    </View>
  );
}

const styles = StyleSheet.create({
  page: { flex: 1, padding: 20, backgroundColor: colors.page, alignItems: 'flex-start' },
  card: { flexGrow: 0, flexShrink: 0, flexBasis: 'auto', width: 560, minHeight: 250 },
  buttons: { flexDirection: 'row' },
});
