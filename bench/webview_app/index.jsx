// The app bench/webview.sh runs: a screen that scrolls, with one WebView of a
// loopback page in it. The bench puts the page's address in
// globalThis.benchPageUrl before the bundle runs. It logs when the WebView is
// mounted, waits 3 s (the page has painted by then), scrolls the screen for
// 3 s and logs the intervals between the app page's frames.
import { useEffect, useRef } from 'react';
import { AppRegistry, ScrollView, Text, View } from 'react-native';
import { WebView } from 'react-native-webview';

const pageUrl = globalThis.benchPageUrl;

function Filler({ label }) {
  const rows = [];
  for (let i = 0; i < 12; i += 1) {
    rows.push(
      <Text key={i} style={{ fontSize: 16, padding: 8 }}>
        {label} row {i}
      </Text>,
    );
  }
  return <View>{rows}</View>;
}

function scrollFor(scroller, ms) {
  return new Promise((resolve) => {
    const intervals = [];
    const start = performance.now();
    let last = start;
    let y = 0;
    let direction = 1;
    const step = (now) => {
      intervals.push(now - last);
      last = now;
      y += direction * 12;
      if (y > 600 || y < 0) direction = -direction;
      scroller.scrollTo({ y, animated: false });
      if (now - start < ms) requestAnimationFrame(step);
      else resolve(intervals.slice(1));
    };
    requestAnimationFrame(step);
  });
}

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor((sorted.length * p) / 100))];
}

function Bench() {
  const scroller = useRef(null);
  useEffect(() => {
    console.log('bench:mount ' + Date.now());
    new Promise((resolve) => setTimeout(resolve, 3000))
      .then(() => scrollFor(scroller.current, 3000))
      .then((intervals) => {
        const sorted = [...intervals].sort((a, b) => a - b);
        const mean = intervals.reduce((a, b) => a + b, 0) / intervals.length;
        console.log(
          `bench:frames ${intervals.length} ${mean.toFixed(2)} ${percentile(sorted, 50).toFixed(2)} ` +
            `${percentile(sorted, 95).toFixed(2)} ${percentile(sorted, 99).toFixed(2)}`,
        );
      });
  }, []);
  return (
    <ScrollView ref={scroller} style={{ flex: 1 }}>
      <Filler label="above" />
      <View style={{ height: 400, margin: 16 }}>
        <WebView source={{ uri: pageUrl }} />
      </View>
      <Filler label="below" />
      <Filler label="further" />
    </ScrollView>
  );
}

AppRegistry.registerComponent('tavrone', () => Bench);
