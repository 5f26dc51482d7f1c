// Writes an app's files under `base` from a table of names and contents
// (objects are written as JSON), for tests that build apps of their own.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

export function writeTree(base, files) {
  for (const [name, text] of Object.entries(files)) {
    const file = path.join(base, name);
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, typeof text === 'string' ? text : JSON.stringify(text));
  }
  return base;
}
