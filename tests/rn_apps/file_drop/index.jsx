// Files dropped on the window, as a React Native for the web app takes them:
// the page's own drag-and-drop events on a view's element (its ref), with
// the files in dataTransfer. The left half is a drop target that reads what
// it gets; the right half handles nothing. It reports each file dropped on
// the target (name, size, text), whether any other data of the drop names
// a file's place, and a new page load, which must not come.
import { useEffect, useRef } from 'react';
import { AppRegistry, Text, View } from 'react-native';
import { report, useReportMounted } from '../common/report.js';

function App() {
  const target = useRef(null);
  useReportMounted('file drop');
  useEffect(() => {
    const element = target.current;
    const onDragOver = (event) => {
      event.preventDefault();
      event.dataTransfer.dropEffect = 'copy';
    };
    const onDrop = async (event) => {
      event.preventDefault();
      const { files, types } = event.dataTransfer;
      report('drop types', JSON.stringify([...types]));
      // Whatever text the drop carries, none of it names the file's place.
      const texts = [...types].filter((type) => type !== 'Files').map((type) => event.dataTransfer.getData(type));
      report('drop texts name a file', texts.some((text) => text.includes('file:') || text.includes('/tmp/')));
      for (const file of files) report('dropped', file.name, file.size, JSON.stringify(await file.text()));
    };
    element.addEventListener('dragover', onDragOver);
    element.addEventListener('drop', onDrop);
    addEventListener('beforeunload', () => report('leaving the page'));
    return () => {
      element.removeEventListener('dragover', onDragOver);
      element.removeEventListener('drop', onDrop);
    };
  }, []);
  return (
    <View style={{ flex: 1, flexDirection: 'row' }}>
      <View ref={target} style={{ flex: 1, backgroundColor: '#dde8fb', alignItems: 'center', justifyContent: 'center' }}>
        <Text style={{ fontSize: 22 }}>Drop files here</Text>
      </View>
      <View style={{ flex: 1, backgroundColor: '#f4f5f7', alignItems: 'center', justifyContent: 'center' }}>
        <Text style={{ fontSize: 22 }}>Nothing takes a drop here</Text>
      </View>
    </View>
  );
}

AppRegistry.registerComponent('tavrone', () => App);
