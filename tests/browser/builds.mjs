// builds.mjs: builds of the plug-in for the reload tests: the probe plug-ins built
// beside the simulator, and the session's plug-in file in a folder of its own, where
// a test puts a build as a linker would.
import assert from 'node:assert/strict';
import {createHash} from 'node:crypto';
import {
  copyFileSync,
  existsSync,
  mkdtempSync,
  readFileSync,
  renameSync,
  rmSync,
  writeFileSync
} from 'node:fs';
import {tmpdir} from 'node:os';
import {dirname, join, resolve} from 'node:path';

// The named probes' files (build/<preset>/tests/viewer/ beside the simulator, or the
// folder CINDERLOCK_PROBES names); a missing one says how to build it.
export function probes(simPath, names) {
  const folder =
    process.env.CINDERLOCK_PROBES ||
    (simPath ? resolve(dirname(simPath), '..', 'tests', 'viewer') : '');
  const targets = names.map((name) => `cinderlock_${name}_plugin`);
  const files = targets.map((target) => join(folder, `${target}.so`));
  for (const file of files)
    assert.ok(
      existsSync(file),
      `${file} is missing: build the probe plug-ins ` +
        `(cmake --build --preset release --target ${targets.join(' ')})`
    );
  return files;
}

// A plug-in file named probe.so in a fresh temporary folder, first a copy of `first`.
export function pluginFolder(prefix, first) {
  const folder = mkdtempSync(join(tmpdir(), prefix));
  const plugin = join(folder, 'probe.so');
  copyFileSync(first, plugin);
  return {
    plugin,
    // Written beside and renamed into place, whole.
    put(bytes) {
      writeFileSync(plugin + '.new', bytes);
      renameSync(plugin + '.new', plugin);
    },
    remove() {
      rmSync(folder, {recursive: true, force: true});
    }
  };
}

// The id the viewer gives a build: the first 12 hex digits of its SHA-256.
export const buildId = (file) =>
  createHash('sha256').update(readFileSync(file)).digest('hex').slice(0, 12);
