// The desktop services as an app uses them, step by step; the end-to-end
// test drives the window (xdotool) and reads these lines.
import { useEffect } from 'react';
import { Alert, AppRegistry, AppState, BackHandler, Clipboard, Linking, Text, View, useColorScheme } from 'react-native';
import { report } from '../common/report.js';

async function linkingSteps() {
  for (const url of ['https://example.org/tavrone-e2e?from=openURL', 'file:///etc/passwd']) {
    report('canOpenURL', url, await Linking.canOpenURL(url));
    await Linking.openURL(url).then(
      () => report('openURL resolved', url),
      (error) => report('openURL rejected', url, error.message),
    );
  }
}

async function clipboardSteps() {
  Clipboard.setString('tavrone clipboard ✓');
  report('clipboard', await Clipboard.getString());
}

function alertSteps() {
  Alert.alert('Keep the draft?', 'It has not been sent.', [
    { text: 'Discard', style: 'destructive', onPress: () => secondAlert(report('alert pressed Discard')) },
    { text: 'Keep', onPress: () => report('alert pressed Keep') },
  ]);
  report('alert shown 1');
}

function secondAlert() {
  Alert.alert('Saved', 'Escape closes this one.', [{ text: 'Fine', onPress: () => report('alert pressed Fine') }], {
    cancelable: true,
    onDismiss: () => {
      report('alert dismissed');
      // The page's own dialog, which the host titles with the app's name.
      setTimeout(() => report('confirm', window.confirm('Continue with the next step?')), 0);
    },
  });
  report('alert shown 2');
}

function App() {
  const scheme = useColorScheme();
  useEffect(() => report('scheme', scheme), [scheme]);
  useEffect(() => {
    const back = BackHandler.addEventListener('hardwareBackPress', () => {
      report('back pressed');
      return true;
    });
    const focus = AppState.addEventListener('focus', () => report('app focus'));
    const blur = AppState.addEventListener('blur', () => report('app blur'));
    (async () => {
      await clipboardSteps();
      await linkingSteps();
      alertSteps();
    })().catch((error) => report('failed', error.message));
    return () => {
      back.remove();
      focus.remove();
      blur.remove();
    };
  }, []);
  const dark = scheme === 'dark';
  return (
    <View style={{ flex: 1, alignItems: 'center', justifyContent: 'center', backgroundColor: dark ? '#12161f' : '#eef1f5' }}>
      <Text style={{ fontSize: 22, color: dark ? '#e6e9ef' : '#1d2433' }}>Colour scheme: {scheme}</Text>
    </View>
  );
}

AppRegistry.registerComponent('tavrone', () => App);
