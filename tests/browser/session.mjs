// session.mjs: what every browser test starts with: `cinderlock-sim serve` on a free
// port, stopped by Ctrl-C, headless Chromium with a fresh profile, and where the
// screenshots go.
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import {mkdtempSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {dirname, join} from 'node:path';
import {fileURLToPath} from 'node:url';
import {chromium} from 'playwright-core';

// ARTIFACT_DIR, else tests/browser/artifacts as run.sh has it: kept for a look, and
// never a fixed name in the shared temporary folder.
export const artifactDir =
  process.env.ARTIFACT_DIR || join(dirname(fileURLToPath(import.meta.url)), 'artifacts');

// Starts serve with ARGS; resolves with {server, address} once it prints its address.
export function startServer(simPath, args = []) {
  assert.ok(simPath, 'CINDERLOCK_SIM names the cinderlock-sim program');
  const server = spawn(simPath, ['serve', '--port', '0', ...args], {
    stdio: ['ignore', 'pipe', 'pipe']
  });
  let output = '';
  server.stderr.on('data', (d) => process.stderr.write(d));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no address printed:\n' + output)), 30000);
    server.stdout.on('data', (d) => {
      output += d;
      const found = output.match(/http:\/\/127\.0\.0\.1:(\d+)\//);
      if (found) {
        clearTimeout(timer);
        resolve({server, address: found[0]});
      }
    });
    server.on('exit', (code) => reject(new Error(`serve exited with ${code}:\n${output}`)));
  });
}

// Ctrl-C: resolves with the exit code (or the signal, if it had to be killed).
export function stopServer(server) {
  return new Promise((resolve) => {
    if (server.exitCode !== null) return resolve(server.exitCode);
    const timer = setTimeout(() => server.kill('SIGKILL'), 20000);
    server.removeAllListeners('exit');
    server.on('exit', (code, signal) => {
      clearTimeout(timer);
      resolve(code ?? signal);
    });
    server.kill('SIGINT');
  });
}

// Headless Debian Chromium at VIEWPORT, without the background traffic a closed
// network refuses; resolves with {context, profileDir}.
export async function launchBrowser(viewport) {
  const profileDir = mkdtempSync(join(tmpdir(), 'cinderlock-chromium-'));
  const context = await chromium.launchPersistentContext(profileDir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync'
    ]
  });
  return {context, profileDir};
}
