// Renovate itself, the release setup.sh installs, run over the sample list with the recipe: what
// it extracts, that it compiled the match strings with RE2 and contacted nothing, and that the
// recipe's rules leave it digest updates alone. This release takes the file pattern as a bare
// regular expression in fileMatch, so the recipe is converted to that form first.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { expectedPins, readRecipe, renovateTools, samplePath } from './recipe.mjs';

const { renovateDir, require } = renovateTools();
const recipe = readRecipe(require('json5'));

// The recipe in the form of a release that knows fileMatch, not managerFilePatterns.
function withFileMatch(config) {
  const customManagers = config.customManagers.map(({ managerFilePatterns, ...manager }) => ({
    ...manager,
    fileMatch: managerFilePatterns.map((pattern) => {
      assert.match(pattern, /^\/.*\/$/);
      return pattern.slice(1, -1);
    }),
  }));
  return { ...config, customManagers };
}
const config = withFileMatch(recipe);

const work = mkdtempSync(path.join(os.tmpdir(), 'republish-renovate-'));
const repo = path.join(work, 'repo');
after(() => rmSync(work, { recursive: true, force: true }));

// Renovate with nothing of this machine's configuration: no RENOVATE_* variables, its caches in
// the temporary directory.
function runRenovate(script, args) {
  const result = spawnSync(process.execPath, [path.join(renovateDir, 'dist', script), ...args], {
    cwd: repo,
    encoding: 'utf8',
    env: { PATH: process.env.PATH, HOME: work, LOG_FORMAT: 'json', LOG_LEVEL: 'debug' },
    maxBuffer: 64 << 20,
  });
  assert.equal(result.error, undefined);
  return result;
}

// The local platform lists a repository's files with git, so the sample is committed.
before(() => {
  const engines = require('./package.json').engines.node;
  assert.ok(require('semver').satisfies(process.versions.node, engines),
    `Renovate ${require('./package.json').version} needs Node ${engines}, not ${process.version}`);
  const git = (...args) => {
    const result = spawnSync('git', ['-c', 'user.name=test', '-c', 'user.email=test@example.com',
      '-C', repo, ...args], { encoding: 'utf8' });
    assert.equal(result.status, 0, result.stderr);
  };
  spawnSync('git', ['init', '-q', repo]);
  copyFileSync(samplePath, path.join(repo, 'images.yaml'));
  writeFileSync(path.join(repo, 'renovate.json'), JSON.stringify(config, null, 2));
  git('add', '.');
  git('commit', '-q', '-m', 'sample');
});

test("Renovate's own validator accepts the recipe", () => {
  const result = runRenovate('config-validator.js', ['--strict', 'renovate.json']);
  assert.equal(result.status, 0, result.stdout + result.stderr);
});

test('Renovate extracts every pinned tag of the sample and nothing else, offline, with RE2', () => {
  const result = runRenovate('renovate.js', ['--platform=local', '--dry-run=extract',
    `--base-dir=${path.join(work, 'base')}`]);
  assert.equal(result.status, 0, result.stderr);
  const records = result.stdout.split('\n').filter((line) => line).map((line) => JSON.parse(line));
  const record = (msg) => {
    const found = records.filter((r) => r.msg === msg);
    assert.equal(found.length, 1, `one "${msg}" record`);
    return found[0];
  };

  assert.deepEqual(records.filter((r) => r.level >= 40).map((r) => r.msg), [], 'no warning');
  record('Using RE2 regex engine');
  assert.equal(record('HTTP statistics').requests, 0);

  const { packageFiles } = record('Extracted dependencies');
  assert.deepEqual(Object.keys(packageFiles), ['regex']);
  assert.deepEqual(packageFiles.regex.map((file) => file.packageFile), ['images.yaml']);
  const { deps } = packageFiles.regex[0];
  assert.deepEqual(deps.map(({ depName, currentValue, currentDigest }) =>
    ({ depName, currentValue, currentDigest })), expectedPins);
  for (const dep of deps) {
    assert.equal(dep.datasource, 'docker');
    assert.equal(dep.versioning, 'docker');
    assert.equal(dep.depType, 'republish');
    assert.equal(dep.skipReason, undefined);
    // The text a digest update rewrites: from the tag's line to its digest's.
    assert.match(dep.replaceString, /^- tag: [^\n]*\n(?:[^\n]*\n)*? +digest: [^\n]*\n$/);
  }
});

test("Renovate's package rules leave a pinned tag its digest updates alone", async () => {
  const { applyPackageRules } = require('./dist/util/package-rules');
  const updateTypes = require('./dist/config/options').getOptions()
    .find((option) => option.name === 'matchUpdateTypes').allowedValues
    // Not an update of a dependency: a refresh of lock files, which this manager has none of.
    .filter((type) => type !== 'lockFileMaintenance');
  assert.ok(updateTypes.includes('digest'));

  const pinned = { packageRules: config.packageRules, manager: 'regex', depName: 'nginx',
    currentValue: '1.27', datasource: 'docker', depType: 'republish', packageFile: 'images.yaml' };
  for (const updateType of updateTypes) {
    const applied = await applyPackageRules({ ...pinned, updateType }, 'update');
    assert.equal(applied.enabled !== false, updateType === 'digest', updateType);
  }
  // The rule is the recipe's own: another manager's dependencies keep their updates.
  const other = { ...pinned, manager: 'dockerfile', depType: 'final', packageFile: 'Dockerfile' };
  assert.notEqual((await applyPackageRules({ ...other, updateType: 'major' }, 'update')).enabled,
    false);
});
