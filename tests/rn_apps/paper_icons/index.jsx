// react-native-paper with the Material Design icons font.
import MaterialDesignIcons from '@react-native-vector-icons/material-design-icons';
import { AppRegistry, View } from 'react-native';
import { Appbar, Button, Card, MD3LightTheme, PaperProvider, Text } from 'react-native-paper';
import { useReportMounted } from '../common/report.js';

function App() {
  useReportMounted('paper');
  return (
    <PaperProvider theme={MD3LightTheme} settings={{ icon: (props) => <MaterialDesignIcons {...props} /> }}>
      <Appbar.Header>
        <Appbar.Action icon="menu" onPress={() => {}} />
        <Appbar.Content title="Paper" />
        <Appbar.Action icon="magnify" onPress={() => {}} />
      </Appbar.Header>
      <View style={{ padding: 24, gap: 16 }}>
        <Card>
          <Card.Title title="A card" subtitle="with an icon" left={(props) => <MaterialDesignIcons name="star" size={28} color="#d08700" />} />
          <Card.Content>
            <Text variant="bodyMedium">react-native-paper renders in tavrone.</Text>
          </Card.Content>
        </Card>
        <Button icon="camera" mode="contained" onPress={() => {}}>
          Take a picture
        </Button>
        <MaterialDesignIcons name="heart" size={48} color="#c0392b" />
      </View>
    </PaperProvider>
  );
}

AppRegistry.registerComponent('tavrone', () => App);
