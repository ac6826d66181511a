// What the tests of the update bot recipe share: where the recipe and the sample list are, the
// pins the sample holds, and the modules of the installed Renovate release.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const recipePath = path.join(here, '..', '..', 'doc', 'renovate.json5');
export const manPagePath = path.join(here, '..', '..', 'doc', 'republish.1');
export const samplePath = path.join(here, 'images.yaml');

const digest = (digit) => `sha256:${digit.repeat(64)}`;

// Every pinned tag of the sample, in file order. Left out on purpose: nginx "1.26", which has no
// digest (its neighbours' digests must not be taken for it), and busybox "1.36", whose digest has
// 65 digits (the first 64 of them must not be taken for a pin).
export const expectedPins = [
  // No from: the name is the source. A quoted tag, the digest right after it.
  { depName: 'nginx', currentValue: '1.27', currentDigest: digest('1') },
  // An unquoted tag, a block platform list, a comment, then a quoted digest.
  { depName: 'nginx', currentValue: '1.25', currentDigest: digest('2') },
  // from (with a comment after it and a comment line before tags) is the source, not the name.
  { depName: 'docker.io/library/alpine', currentValue: '3.20', currentDigest: digest('3') },
  // The digest before the platforms, single-quoted.
  { depName: 'docker.io/library/alpine', currentValue: 'latest', currentDigest: digest('4') },
  // A quoted from with a registry port; the digest is the file's last line.
  {
    depName: 'registry.example.com:5000/team/base',
    currentValue: 'v2.0.1-rc.1',
    currentDigest: digest('a'),
  },
];

// The first command-line argument is the npm prefix setup.sh installs Renovate into. Modules
// are resolved from Renovate's own directory, so the tests get the same re2, json5 and
// handlebars that Renovate itself loads.
export function renovateTools() {
  const prefix = process.argv[2];
  if (!prefix) throw new Error('usage: node TEST.mjs NPM_PREFIX (setup.sh test installs it)');
  const renovateDir = path.resolve(prefix, 'node_modules', 'renovate');
  let require;
  try {
    require = createRequire(path.join(renovateDir, 'package.json'));
    require.resolve('./package.json');
  } catch {
    throw new Error(`no Renovate in ${prefix}: setup.sh test installs it there`);
  }
  return { renovateDir, require };
}

// The recipe read as Renovate reads a renovate.json5 file.
export function readRecipe(json5) {
  return json5.parse(readFileSync(recipePath, 'utf8'));
}
