// The bridge benchmark's bundle: timings taken in the page with
// performance.now(), printed as "bench:<name> <value>" lines. The store
// phase is framed by "bench:store-begin" / "bench:store-end" so the driver
// can take the processes' memory before and during it.
const echo = __turboModuleProxy('TavTest').echo;
const store = __turboModuleProxy('TavStore');
const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
const now = () => performance.now();
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// Plain text, as an app stores it (no single repeated letter the engine
// could treat specially).
function text(bytes) {
  const unit = 'The quick brown fox jumps over the lazy dog, 0123456789. ';
  return unit.repeat(Math.ceil(bytes / unit.length)).slice(0, bytes);
}

(async () => {
  try {
    for (let i = 0; i < 100; i++) await echo(i);
    // A trivial call is too quick for the timer's resolution alone: time
    // batches of 100 calls one after another, the median batch per call.
    const trivial = [];
    for (let batch = 0; batch < 21; batch++) {
      const start = now();
      for (let i = 0; i < 100; i++) await echo(i);
      trivial.push((now() - start) / 100);
    }
    console.log('bench:trivial ' + median(trivial));

    const mib = text(1 << 20);
    const there = [];
    for (let i = 0; i < 15; i++) {
      const start = now();
      const back = await echo(mib);
      there.push(now() - start);
      if (back !== mib) throw new Error('the string came back changed');
    }
    console.log('bench:mib ' + median(there));

    const big = text(16 << 20);
    await pause(1500);
    console.log('bench:store-begin');
    await pause(500);
    const both = [], sets = [], gets = [];
    for (let i = 0; i < 7; i++) {
      const start = now();
      await store.setItem('bench', big);
      const middle = now();
      const back = await store.getItem('bench');
      const end = now();
      if (back.length !== big.length) throw new Error('the value came back changed');
      both.push(end - start);
      sets.push(middle - start);
      gets.push(end - middle);
    }
    console.log('bench:store-end');
    console.log('bench:store ' + median(both));
    console.log('bench:set ' + median(sets));
    console.log('bench:get ' + median(gets));
    await store.removeItem('bench');
  } catch (e) {
    console.log('bench:error ' + e);
  }
  window.close();
})();
