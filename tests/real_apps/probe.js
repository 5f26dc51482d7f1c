// The test's eyes inside an app it did not write: bundled in front of the
// app (build.mjs --inject), it prints on the console, which the host writes
// on stdout, what the window shows, so the test needs nothing from the app:
//   e2e: text "<the page's visible text>"     when it changes
//   e2e: targets [{"text":…,"x":…,"y":…}]       the centres of what can be
//                                                pressed, when they change
//   e2e: layout <signature>                      when anything moved
// Positions are in the window's coordinates.
const kEvery = 100;
const report = (kind, value) => console.log(`e2e: ${kind} ${value}`);

// What a user can press: the elements that look pressable, named by their
// own text or accessible label.
function targets(root) {
  const found = [];
  for (const element of root.querySelectorAll('[role=button],[role=tab],[role=link],[role=menuitem],a,button,[tabindex="0"]')) {
    const text = (element.getAttribute('aria-label') || element.innerText || '').trim().replace(/\s+/g, ' ');
    const box = element.getBoundingClientRect();
    if (text === '' || text.length > 60 || box.width === 0 || box.height === 0) continue;
    found.push({ text, x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) });
  }
  return found;
}

// The boxes of every element, as one short text: a change means something
// moved or resized, frame by frame while an animation runs.
function layout(root) {
  let hash = 0;
  for (const element of root.querySelectorAll('*')) {
    const box = element.getBoundingClientRect();
    const text = `${box.left.toFixed(1)},${box.top.toFixed(1)},${box.width.toFixed(1)},${box.height.toFixed(1)},${element.style.transform}`;
    for (let i = 0; i < text.length; i++) hash = (Math.imul(hash, 31) + text.charCodeAt(i)) | 0;
  }
  return (hash >>> 0).toString(16);
}

if (typeof document !== 'undefined') {
  const last = { text: null, targets: null, layout: null };
  setInterval(() => {
    const root = document.body;
    if (root == null) return;
    const text = JSON.stringify(root.innerText.trim());
    if (text !== last.text) report('text', (last.text = text));
    const pressable = JSON.stringify(targets(root));
    if (pressable !== last.targets) report('targets', (last.targets = pressable));
    const signature = layout(root);
    if (signature !== last.layout) report('layout', (last.layout = signature));
  }, kEvery);
}
