// expo-file-system's documentation: its File, Directory and Paths examples
// (creating, writing and reading a file, bytes, moving and copying, listing a
// directory, handling an error), each behind a button, with what the
// examples log shown on the screen.
import * as React from 'react';
import { Button, ScrollView, StyleSheet, Text } from 'react-native';
import { Directory, File, Paths } from 'expo-file-system';
import * as FileSystem from 'expo-file-system/legacy';

// The documentation's printDirectory, collecting lines instead of logging.
function printDirectory(directory, lines, indent = 0) {
  lines.push(`${' '.repeat(indent)} + ${directory.name}`);
  const contents = directory.list();
  for (const item of contents) {
    if (item instanceof Directory) {
      printDirectory(item, lines, indent + 2);
    } else {
      lines.push(`${' '.repeat(indent + 2)} - ${item.name} (${item.size} bytes)`);
    }
  }
  return lines;
}

export default function App() {
  const notes = React.useMemo(() => new File(Paths.document, 'notes.txt'), []);
  const [atStart] = React.useState(() => (notes.exists ? notes.textSync() : 'no note yet'));
  const [lines, setLines] = React.useState([]);
  const say = (line) => setLines((before) => [...before, line]);

  const writeNote = async () => {
    try {
      if (!notes.exists) notes.create();
      notes.write('Remember the milk (ünï)');
      say(`Note: ${await notes.text()} | ${notes.size} bytes | type ${notes.type} | md5 ${notes.md5}`);
    } catch (error) {
      say(`Failed: ${error.message}`);
    }
  };

  const writeBytes = async () => {
    try {
      const file = new File(Paths.document, 'data.bin');
      file.write(new Uint8Array([0, 1, 2, 250, 255]));
      const bytes = await file.bytes();
      say(`Bytes: ${Array.from(bytes).join(',')} exists ${file.exists}`);
    } catch (error) {
      say(`Failed: ${error.message}`);
    }
  };

  const moveAndCopy = async () => {
    try {
      const folder = new Directory(Paths.cache, 'newFolder');
      folder.create({ idempotent: true });
      const file = new File(Paths.document, 'example.txt');
      file.create({ overwrite: true });
      file.write('Hello, world!');
      await file.move(Paths.cache);
      const movedTo = file.uri.startsWith(Paths.cache.uri) ? 'cache' : file.uri;
      await file.move(folder);
      await file.copy(new File(Paths.document, 'copy.txt'));
      say(`Moved to ${movedTo}, then ${file.name} in ${file.parentDirectory.name}`);
      say(`Listing: ${printDirectory(new Directory(Paths.document), []).join(' / ')}`);
      say(`Cache: ${printDirectory(folder, []).join(' / ')}`);
    } catch (error) {
      say(`Failed: ${error.message}`);
    }
  };

  const readOutside = () => {
    try {
      const file = new File('file:///etc/passwd');
      say(`Read: ${file.textSync().slice(0, 20)}`);
    } catch (error) {
      say(`Refused: ${error.code} ${error.message}`);
    }
  };

  // The legacy API's functions on the same folders.
  const useLegacy = async () => {
    try {
      const gifDir = FileSystem.cacheDirectory + 'giphy/';
      const dirInfo = await FileSystem.getInfoAsync(gifDir);
      if (!dirInfo.exists) {
        await FileSystem.makeDirectoryAsync(gifDir, { intermediates: true });
      }
      const fileUri = FileSystem.documentDirectory + 'legacy.txt';
      await FileSystem.writeAsStringAsync(fileUri, 'written the old way (ünï)');
      const text = await FileSystem.readAsStringAsync(fileUri);
      const info = await FileSystem.getInfoAsync(fileUri);
      await FileSystem.copyAsync({ from: fileUri, to: gifDir + 'copy.txt' });
      const names = await FileSystem.readDirectoryAsync(gifDir);
      await FileSystem.deleteAsync(fileUri);
      const after = await FileSystem.getInfoAsync(fileUri);
      await FileSystem.deleteAsync(fileUri, { idempotent: true });
      say(`Legacy: ${text} | size ${info.size} | ${names.join(',')} | exists after delete ${after.exists}`);
    } catch (error) {
      say(`Failed: ${error.code} ${error.message}`);
    }
  };

  const deleteNote = () => {
    try {
      notes.delete();
      say(`Deleted: exists ${notes.exists}`);
    } catch (error) {
      say(`Failed: ${error.message}`);
    }
  };

  return (
    <ScrollView contentContainerStyle={styles.container}>
      <Text>At start: {atStart}</Text>
      <Button title="Write a note" onPress={writeNote} />
      <Button title="Write bytes" onPress={writeBytes} />
      <Button title="Move and copy" onPress={moveAndCopy} />
      <Button title="Read outside the app" onPress={readOutside} />
      <Button title="Use the legacy API" onPress={useLegacy} />
      <Button title="Delete the note" onPress={deleteNote} />
      {lines.map((line, index) => (
        <Text key={index} style={styles.line}>
          {line}
        </Text>
      ))}
    </ScrollView>
  );
}

const styles = StyleSheet.create({
  container: {
    padding: 24,
    gap: 8,
  },
  line: {
    fontFamily: 'monospace',
  },
});
