// expo-image-picker's documentation: its usage example (pick an image,
// show it), with several images at once, Base64 and the camera, one button
// each.
import { useState } from 'react';
import { Button, Image, View, Text, StyleSheet } from 'react-native';
import * as ImagePicker from 'expo-image-picker';

export default function ImagePickerExample() {
  const [image, setImage] = useState(null);
  const [status, setStatus] = useState('Nothing picked');

  const describe = (result) =>
    result.canceled
      ? 'Canceled'
      : result.assets
          .map((asset) => `${asset.fileName} ${asset.width}x${asset.height} ${asset.mimeType} ${asset.fileSize} bytes` +
            (asset.base64 ? ` base64 ${asset.base64.length}` : '') + (asset.exif ? ` exif ${JSON.stringify(asset.exif)}` : ''))
          .join('; ');

  const pickImage = async () => {
    // No permissions request is necessary for launching the image library
    let result = await ImagePicker.launchImageLibraryAsync({
      mediaTypes: ['images', 'videos'],
      allowsEditing: true,
      aspect: [4, 3],
      quality: 1,
    });

    console.log(result);

    setStatus(`Picked: ${describe(result)}`);
    if (!result.canceled) {
      setImage(result.assets[0].uri);
    }
  };

  const pickSeveral = async () => {
    const result = await ImagePicker.launchImageLibraryAsync({
      mediaTypes: ['images'],
      allowsMultipleSelection: true,
      quality: 0.5,
      base64: true,
      exif: true,
    });
    setStatus(`Several: ${describe(result)}`);
  };

  const takePhoto = async () => {
    const permission = await ImagePicker.requestCameraPermissionsAsync();
    try {
      await ImagePicker.launchCameraAsync();
      setStatus('Camera opened');
    } catch (error) {
      setStatus(`Camera: ${permission.status} ${error.code} ${error.message}`);
    }
  };

  return (
    <View style={styles.container}>
      <Button title="Pick an image from camera roll" onPress={pickImage} />
      <Button title="Pick several images" onPress={pickSeveral} />
      <Button title="Take a photo" onPress={takePhoto} />
      <Text>{status}</Text>
      {image && (
        <Image
          source={{ uri: image }}
          style={styles.image}
          onLoad={(event) => setStatus((before) => `${before} | shown`)}
        />
      )}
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
    width: 200,
    height: 200,
  },
});
