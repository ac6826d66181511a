// The update bot recipe's match strings over the sample list, applied the way Renovate's regex
// manager applies them: each string compiled by RE2 with the flag g alone, the recursive strategy
// (each string run over every match of the one before, the named groups of all levels merged,
// the last match being the text a digest update rewrites), and each template through Handlebars.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import {
  expectedPins,
  manPagePath,
  readRecipe,
  recipePath,
  renovateTools,
  samplePath,
} from './recipe.mjs';

const { require } = renovateTools();
const RE2 = require('re2');
const handlebars = require('handlebars');
const recipe = readRecipe(require('json5'));
const manager = recipe.customManagers[0];
const sample = readFileSync(samplePath, 'utf8');

// Renovate's fields that a group or a template may set.
const templateFields = ['depName', 'currentValue', 'currentDigest', 'datasource', 'versioning',
  'depType'];

function extract(content, Engine) {
  assert.equal(manager.matchStringsStrategy, 'recursive');
  const regexes = manager.matchStrings.map((source) => new Engine(source, 'g'));
  const deps = [];
  const walk = (text, level, groups) => {
    if (level === regexes.length) {
      const dep = { replaceString: text };
      for (const field of templateFields) {
        const template = manager[`${field}Template`];
        const value = template ? handlebars.compile(template)(groups) : groups[field];
        if (value) dep[field] = value;
      }
      deps.push(dep);
      return;
    }
    const regex = regexes[level];
    regex.lastIndex = 0;
    for (let match; (match = regex.exec(text));) {
      walk(match[0], level + 1, { ...groups, ...match.groups });
    }
  };
  walk(content, 0, {});
  return deps;
}

const pinsOf = (deps) => deps.map(({ depName, currentValue, currentDigest }) =>
  ({ depName, currentValue, currentDigest }));

test('the recipe is a regex manager for images.yaml that makes docker dependencies', () => {
  assert.equal(recipe.customManagers.length, 1);
  assert.equal(manager.customType, 'regex');
  // Today's form: a list of /regex/ strings. The file itself, in any directory, and nothing else.
  const patterns = manager.managerFilePatterns.map((p) => {
    assert.match(p, /^\/.*\/$/);
    return new RE2(p.slice(1, -1));
  });
  const matches = (file) => patterns.some((p) => p.test(file));
  for (const file of ['images.yaml', 'mirror/images.yaml']) assert.ok(matches(file), file);
  for (const file of ['images.yaml.orig', 'other-images.yaml', 'images.yml']) {
    assert.ok(!matches(file), file);
  }
});

test('each match string compiles in RE2 with the flag g alone', () => {
  for (const source of manager.matchStrings) {
    const regex = new RE2(source, 'g');
    assert.equal(regex.flags.replace('u', ''), 'g'); // RE2 always reads Unicode
  }
  // RE2 refuses what JavaScript's engine would take: the recipe must not lean on either.
  assert.throws(() => new RE2('a(?=b)', 'g'));
  assert.throws(() => new RE2('(a)\\1', 'g'));
});

test('every pinned tag gives its source, tag and digest; no other tag is matched', () => {
  const deps = extract(sample, RE2);
  assert.deepEqual(pinsOf(deps), expectedPins);
  for (const dep of deps) {
    assert.equal(dep.datasource, 'docker');
    assert.equal(dep.depType, 'republish');
  }
  // JavaScript's engine, which Renovate falls back to when RE2 cannot load, reads it alike.
  assert.deepEqual(extract(sample, RegExp), deps);
  // A last line without its line feed is still a pin.
  assert.deepEqual(pinsOf(extract(sample.trimEnd(), RE2)), expectedPins);
});

test('replacing a matched digest changes its own line and nothing else', () => {
  const lines = sample.split('\n');
  const newDigest = `sha256:${'0123456789abcdef'.repeat(4)}`;
  for (const [index, dep] of extract(sample, RE2).entries()) {
    // What a digest update does: the matched text found in the file, its digest replaced.
    const at = sample.indexOf(dep.replaceString);
    assert.notEqual(at, -1);
    assert.equal(sample.indexOf(dep.replaceString, at + 1), -1, 'the matched text is unique');
    const updated = sample.slice(0, at) +
      dep.replaceString.replace(dep.currentDigest, newDigest) +
      sample.slice(at + dep.replaceString.length);

    const updatedLines = updated.split('\n');
    assert.equal(updatedLines.length, lines.length);
    const changed = lines.flatMap((line, n) => (line === updatedLines[n] ? [] : [n]));
    assert.equal(changed.length, 1, `${dep.depName}:${dep.currentValue}`);
    assert.match(lines[changed[0]], /^ +digest: /);
    assert.equal(updatedLines[changed[0]], lines[changed[0]].replace(dep.currentDigest, newDigest));

    // Read again, the list has the same pins but that one's new digest.
    const expected = expectedPins.map((pin, n) =>
      (n === index ? { ...pin, currentDigest: newDigest } : pin));
    assert.deepEqual(pinsOf(extract(updated, RE2)), expected);
  }
});

test('the manual page shows the recipe as it is shipped', () => {
  const page = readFileSync(manPagePath, 'utf8');
  const start = page.indexOf('.EX\n// Renovate keeps');
  assert.notEqual(start, -1, 'the recipe in an example of the manual page');
  const block = page.slice(start + '.EX\n'.length, page.indexOf('\n.EE\n', start) + 1);
  const text = block.replace(/\\([e-])/g, (_, c) => (c === 'e' ? '\\' : '-'));
  assert.equal(text, readFileSync(recipePath, 'utf8'));
});
