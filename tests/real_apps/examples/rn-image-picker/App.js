// react-native-image-picker's documentation: launchImageLibrary and
// launchCamera with their options, the result's assets shown.
import { useState } from 'react';
import { Button, Image, View, Text, StyleSheet } from 'react-native';
import { launchCamera, launchImageLibrary } from 'react-native-image-picker';

export default function App() {
  const [response, setResponse] = useState(null);
  const [status, setStatus] = useState('Nothing picked');

  const onPick = async () => {
    const options = {
      mediaType: 'photo',
      maxWidth: 300,
      maxHeight: 300,
      quality: 0.8,
      includeBase64: false,
    };
    const result = await launchImageLibrary(options);
    setResponse(result);
    if (result.didCancel) setStatus('Canceled');
    else if (result.errorCode) setStatus(`Error: ${result.errorCode}`);
    else {
      const asset = result.assets[0];
      setStatus(`Picked: ${asset.fileName} ${asset.width}x${asset.height} ${asset.type} ${asset.fileSize} bytes base64 ${asset.base64 === undefined ? 'none' : 'some'}`);
    }
  };

  const onCamera = () => {
    launchCamera({ mediaType: 'photo', saveToPhotos: true }, (result) => {
      setStatus(`Camera: ${result.errorCode} ${result.errorMessage}`);
    });
  };

  return (
    <View style={styles.container}>
      <Button title="Select image" onPress={onPick} />
      <Button title="Take picture" onPress={onCamera} />
      <Text>{status}</Text>
      {response?.assets?.map(({ uri }) => (
        <Image
          key={uri}
          resizeMode="cover"
          resizeMethod="scale"
          style={styles.image}
          source={{ uri }}
          onLoad={() => setStatus((before) => `${before} | shown`)}
        />
      ))}
    </View>
  );
}

const styles = StyleSheet.create({
  container: {
    flex: 1,
    alignItems: 'center',
    justifyContent: 'center',
    gap: 8,
  },
  image: {
    marginVertical: 24,
    width: 200,
    height: 200,
  },
});
