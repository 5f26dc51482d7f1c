// Text and the context menu as a desktop user meets them: static labels, a
// `selectable` text, a text field and a box that handles its own context
// menu, each at a fixed place the end-to-end test points at. It reports
// every selection, what a copy put on the clipboard, the field's text and
// selection, the box's own menu, and which of its two controls has the
// focus.
import { useEffect, useRef, useState } from 'react';
import { AppRegistry, Clipboard, Pressable, Text, TextInput, View } from 'react-native';
import { report, useReportMounted } from '../common/report.js';

const at = (left, top) => ({ position: 'absolute', left, top });

function App() {
  const [text, setText] = useState('');
  const box = useRef(null);
  useReportMounted('manners');
  useEffect(() => {
    let last = '';
    const onSelection = () => {
      const now = String(getSelection());
      if (now !== last) report('selection', JSON.stringify(now));
      last = now;
    };
    const onCopy = () => setTimeout(async () => report('clipboard', JSON.stringify(await Clipboard.getString())), 200);
    const onOwnMenu = (event) => {
      event.preventDefault();
      report('own menu');
    };
    document.addEventListener('selectionchange', onSelection);
    document.addEventListener('copy', onCopy);
    box.current.addEventListener('contextmenu', onOwnMenu);
    return () => {
      document.removeEventListener('selectionchange', onSelection);
      document.removeEventListener('copy', onCopy);
    };
  }, []);
  return (
    <View style={{ flex: 1, backgroundColor: '#f4f5f7' }}>
      <Text style={[at(40, 30), { fontSize: 28, fontWeight: '700' }]}>Static heading</Text>
      <Text style={[at(40, 90), { fontSize: 18 }]}>A static label that no drag selects</Text>
      <Text selectable style={[at(40, 150), { fontSize: 18 }]}>
        Selectable order 4711
      </Text>
      <TextInput
        value={text}
        onChangeText={(value) => {
          setText(value);
          report('field', JSON.stringify(value));
        }}
        onSelectionChange={({ nativeEvent: { selection } }) => report('field selection', selection.start, selection.end)}
        onFocus={() => report('focus field')}
        placeholder="Type here"
        style={[at(40, 210), { width: 400, height: 40, fontSize: 18, paddingHorizontal: 8, backgroundColor: '#fff', borderWidth: 1, borderColor: '#99a' }]}
      />
      <View ref={box} style={[at(40, 290), { width: 300, height: 60, backgroundColor: '#dde3ee', justifyContent: 'center', alignItems: 'center' }]}>
        <Text>A box with a menu of its own</Text>
      </View>
      <Pressable onFocus={() => report('focus button')} style={[at(40, 380), { padding: 10, backgroundColor: '#335' }]}>
        <Text style={{ color: '#fff' }}>Done</Text>
      </Pressable>
    </View>
  );
}

AppRegistry.registerComponent('tavrone', () => App);
