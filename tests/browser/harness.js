// What every browser test of the administration pages shares: a demo site in a temporary folder
// on the engine the run names (TAVRO_TEST_DB=pg with TAVRO_TEST_PG, else SQLite), `tavro serve`
// on a free loopback port, Debian's chromium driven by Playwright, the named steps of a run and
// direct reads of the site's database and files, so a test checks what each control changed.
//
//   const h = require('./harness');
//   h.run('name', async (site) => { await h.step('...', async () => { ... }); });

'use strict';
const assert = require('assert');
const { spawn, execFileSync } = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const { chromium } = require('playwright-core');

const tavro = process.env.TAVRO_BIN || path.join(__dirname, '../../build/tavro');
const sourceDir = process.env.TAVRO_SOURCE_DIR || path.join(__dirname, '../..');
const shots = process.env.TAVRO_SCREENSHOTS || path.join(__dirname, 'screenshots');
const engine = process.env.TAVRO_TEST_DB === 'pg' ? 'pg' : 'sqlite';
const PASSWORD = 'Demo-12345';

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const port = server.address().port;
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

async function waitForServer(base) {
  for (let i = 0; i < 100; i++) {
    try {
      const r = await fetch(base + '/cms/');
      if (r.status === 200) return;
    } catch (e) { /* not yet listening */ }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('tavro serve did not answer at ' + base);
}

const results = [];
async function step(name, fn) {
  const started = Date.now();
  try {
    await fn();
    results.push([name, 'ok']);
    console.log(`ok   ${name} (${Date.now() - started} ms)`);
  } catch (e) {
    results.push([name, 'FAILED']);
    console.log(`FAIL ${name}\n${e && e.stack ? e.stack : e}`);
    throw e;
  }
}

// A PostgreSQL database of its own for the run, dropped at the end.
function pgArgs(conninfo, dbname) {
  const args = ['-X', '-q', '-At', '-v', 'ON_ERROR_STOP=1'];
  return args.concat([conninfo + (dbname ? ' dbname=' + dbname : '')]);
}

// The demo site on the run's engine; `sql(text, ...params)` reads its database (rows as arrays of
// text), `file(sitePath)` one of its files (null when missing).
function makeSite(siteDir) {
  const site = path.join(siteDir, 'site');
  let db = null;
  let dbname = null;
  const serverInfo = process.env.TAVRO_TEST_PG;
  if (engine === 'pg') {
    if (!serverInfo) throw new Error('TAVRO_TEST_DB=pg needs TAVRO_TEST_PG');
    dbname = 'tavro_browser_' + process.pid + '_' + Date.now();
    execFileSync('psql', pgArgs(serverInfo, 'postgres').concat(['-c', `create database ${dbname}`]));
    db = `postgresql:${serverInfo} dbname=${dbname}`;
    execFileSync(tavro, ['init', '--db', db, '--password', PASSWORD, site], { stdio: 'ignore' });
  }
  execFileSync(tavro, ['demo', site, '--password', PASSWORD], { stdio: 'ignore' });

  // Values are passed as psql/sqlite3 parameters would be awkward; tests pass only their own
  // constants, quoted here.
  const quote = (v) => (typeof v === 'number' ? String(v) : `'${String(v).replace(/'/g, "''")}'`);
  const sql = (text, ...params) => {
    let i = 0;
    const query = text.replace(/\?/g, () => quote(params[i++]));
    const out = engine === 'pg'
      ? execFileSync('psql', pgArgs(serverInfo, dbname).concat(['-F', '\t', '-c', query]))
      : execFileSync('sqlite3', ['-separator', '\t', path.join(site, 'data', 'site.db'), query]);
    const text2 = out.toString('utf8').replace(/\n$/, '');
    return text2 === '' ? [] : text2.split('\n').map((line) => line.split('\t'));
  };
  const file = (sitePath) => {
    const p = path.join(site, sitePath.replace(/^\/+/, ''));
    return fs.existsSync(p) ? fs.readFileSync(p) : null;
  };
  const drop = () => {
    if (engine !== 'pg') return;
    try {
      execFileSync('psql', pgArgs(serverInfo, 'postgres').concat(
          ['-c', `drop database if exists ${dbname} with (force)`]));
    } catch (e) { /* the server is going away with the run */ }
  };
  return { site, db, sql, file, drop };
}

// Runs `body(ctx)` against a fresh demo site served by `tavro serve` in chromium. ctx holds:
// base, page, context, site (folder), sql, file, shot(name), main() (the shell's frame),
// mainLoaded(re), signIn(name, password), newContext() (another signed-out browser), password.
async function run(name, body) {
  fs.mkdirSync(shots, { recursive: true });
  const siteDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tavro-browser-'));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tavro-chromium-'));
  let server;
  let browser;
  let made;
  try {
    made = makeSite(siteDir);
    const port = await freePort();
    const base = `http://127.0.0.1:${port}`;
    server = spawn(tavro, ['serve', '--site', made.site, '--listen', `127.0.0.1:${port}`],
                   { stdio: ['ignore', 'ignore', 'inherit'] });
    await waitForServer(base);
    const launch = {
      executablePath: process.env.TAVRO_CHROMIUM || '/usr/bin/chromium',
      headless: true,
      viewport: { width: 1366, height: 900 },
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
             '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    };
    browser = await chromium.launchPersistentContext(profile, launch);
    const page = await browser.newPage();
    const dialogs = [];
    page.on('dialog', (d) => { dialogs.push(d.message()); d.accept(); });
    const prefix = name + '-' + engine + '-';
    const shot = async (shotName, p = page) => {
      const file = path.join(shots, prefix + shotName + '.png');
      await p.screenshot({ path: file, fullPage: true });
      const f = p === page ? page.frame({ name: 'main' }) : null;
      if (f) {
        const size = page.viewportSize();
        const height = await f.evaluate(() => document.documentElement.scrollHeight);
        if (height > size.height - 100) {
          await page.setViewportSize({ width: size.width, height: Math.min(height + 100, 4000) });
          await p.screenshot({ path: file });
          await page.setViewportSize(size);
        }
      }
    };
    const main = () => page.frame({ name: 'main' });
    const mainLoaded = async (pattern) => {
      // A document of the frame is taken once: the next call waits for the next document.
      await page.waitForFunction((re) => {
        const f = document.querySelector('iframe[name=main]');
        if (!f || f.contentWindow.tavroTestSeen || f.contentDocument.readyState !== 'complete' ||
            !new RegExp(re, 'i').test(f.contentWindow.location.href)) return false;
        f.contentWindow.tavroTestSeen = true;
        return true;
      }, pattern.source, { timeout: 20000 });
      return main();
    };
    const signIn = async (account = 'admin', password = PASSWORD, p = page) => {
      await p.goto(base + '/cms/');
      await p.waitForFunction(() => /^[0-9a-z]{5}$/.test(document.getElementById('code').textContent));
      await p.fill('#AdminName', account);
      await p.fill('#Password', password);
      await p.fill('#verifycode', await p.textContent('#code'));
      await Promise.all([p.waitForNavigation(), p.click('input[type=submit]')]);
    };
    const contexts = [];
    const newContext = async () => {
      const c = await chromium.launch({ executablePath: launch.executablePath, headless: true,
                                        args: launch.args });
      contexts.push(c);
      return c.newContext({ viewport: launch.viewport });
    };
    try {
      await body({ base, page, context: browser, dialogs, site: made.site, sql: made.sql,
                   file: made.file, shot, main, mainLoaded, signIn, newContext, engine,
                   password: PASSWORD, tavro, sourceDir });
    } finally {
      for (const c of contexts) await c.close();
    }
  } finally {
    if (browser) await browser.close();
    if (server) {
      server.kill('SIGTERM');
      await new Promise((r) => (server.exitCode !== null ? r() : server.once('exit', r)));
    }
    if (made) made.drop();
    fs.rmSync(siteDir, { recursive: true, force: true });
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

// The entry point of a test file: runs it and sets the exit status.
function main(name, body) {
  run(name, body).then(() => {
    console.log(`${results.length} steps passed (${engine})`);
  }).catch((e) => {
    if (!results.length || results[results.length - 1][1] !== 'FAILED') {
      console.log(e && e.stack ? e.stack : e);
    }
    process.exitCode = 1;
  });
}

module.exports = { main, run, step, freePort, waitForServer, assert, tavro, sourceDir, engine,
                   PASSWORD };
