// Prints the copyright file's stanza for the app's script bundle.
//
// The bundle is one minified file with the legal comments taken out, so the
// notices of the npm packages inside it travel in the package's copyright
// file instead. The packages are those the lockfile installs for the app
// outside development (a superset of what esbuild pulls in, which is the
// safe side); each one's copyright lines come from its own licence file.
// A licence without a text in copyright.in stops the build, so a new
// dependency cannot ship without its terms.
//
// Usage: node bundle-copyright.mjs <js folder> <licences known, comma-separated>
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

const [jsDir, known] = process.argv.slice(2);
const knownLicences = new Set(known.split(','));
const lock = JSON.parse(readFileSync(join(jsDir, 'package-lock.json'), 'utf8'));

const packages = Object.entries(lock.packages)
  .filter(([path, entry]) => path.startsWith('node_modules/') && !entry.dev && !entry.link)
  .map(([path, entry]) => ({ path, name: path.slice('node_modules/'.length).replace(/.*node_modules\//, ''), ...entry }))
  .sort((a, b) => a.name.localeCompare(b.name));

const holders = new Set();
const licences = new Set();
for (const pkg of packages) {
  if (!knownLicences.has(pkg.license)) {
    console.error(`bundle-copyright: ${pkg.name} ${pkg.version} is under "${pkg.license}", which copyright.in has no text for`);
    process.exit(1);
  }
  licences.add(pkg.license);
  const dir = join(jsDir, pkg.path);
  const file = readdirSync(dir).find((name) => /^(licen[cs]e|copying)(\.(md|txt))?$/i.test(name));
  const lines = file
    ? readFileSync(join(dir, file), 'utf8').split('\n')
        .map((line) => line.trim())
        .filter((line) => /^(copyright\b|\(c\)|©)/i.test(line) && /\d{4}|\(c\)|©/i.test(line))
    : [];
  if (lines.length === 0) {
    // No notice of its own: its author as package.json names them.
    const meta = JSON.parse(readFileSync(join(dir, 'package.json'), 'utf8'));
    const author = typeof meta.author === 'string' ? meta.author : meta.author?.name;
    lines.push(`Copyright ${author ?? `the ${pkg.name} authors`}`);
  }
  for (const line of lines) holders.add(line.replace(/^copyright\s*/i, '').replace(/^(\(c\)|©)\s*/i, ''));
}

const field = (name, values) => `${name}: ${values[0]}` + values.slice(1).map((v) => `\n ${v}`).join('');
console.log([
  'Files: usr/lib/tavrone/Bundle/*',
  field('Copyright', [...holders]),
  `License: ${[...licences].sort().join(' and ')}`,
  field('Comment', ['The app\'s script bundle holds these npm packages:',
    ...packages.map((p) => `${p.name} ${p.version} (${p.license})`)]),
].join('\n'));
