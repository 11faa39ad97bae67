// Browser tests of the administration pages: a demo site made with `tavro demo` in a temporary
// folder, served by `tavro serve` on a loopback port, driven through Debian's chromium.
//
//   TAVRO_BIN=build/tavro TAVRO_SOURCE_DIR=. node tests/browser/admin.test.js
//
// Screenshots of every page go to TAVRO_SCREENSHOTS (default tests/browser/screenshots).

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

// Every /cms/ address the system's answers name, read from the sources.
function namedAddresses() {
  const found = new Set();
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(p);
      else if (/\.(cpp|h)$/.test(entry.name)) {
        const text = fs.readFileSync(p, 'utf8');
        for (const m of text.matchAll(/\/cms\/[a-z0-9_/.]*/gi)) found.add(m[0]);
      }
    }
  };
  walk(path.join(sourceDir, 'src'));
  // /cms/call/... are the command addresses themselves, not pages.
  return [...found].filter((a) => !/^\/cms\/call\//i.test(a) && !/\/cms\/signout$/i.test(a)).sort();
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

async function main() {
  fs.mkdirSync(shots, { recursive: true });
  const siteDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tavro-browser-'));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tavro-chromium-'));
  execFileSync(tavro, ['demo', path.join(siteDir, 'site'), '--password', PASSWORD],
               { stdio: 'ignore' });
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  const server = spawn(tavro, ['serve', '--site', path.join(siteDir, 'site'), '--listen',
                               `127.0.0.1:${port}`], { stdio: ['ignore', 'ignore', 'inherit'] });
  let browser;
  try {
    await waitForServer(base);
    // A new empty profile folder (the --user-data-dir of the run).
    browser = await chromium.launchPersistentContext(profile, {
      executablePath: process.env.TAVRO_CHROMIUM || '/usr/bin/chromium',
      headless: true,
      viewport: { width: 1280, height: 900 },
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
             '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    });
    const context = browser;
    const page = await context.newPage();
    const dialogs = [];
    page.on('dialog', (d) => { dialogs.push(d.message()); d.accept(); });
    const shot = async (name, p = page) => {
      await p.screenshot({ path: path.join(shots, name + '.png') });
      const f = p === page ? page.frame({ name: 'main' }) : null;
      if (f) {
        const height = await f.evaluate(() => document.documentElement.scrollHeight);
        if (height > 800) {
          await page.setViewportSize({ width: 1280, height: Math.min(height + 80, 4000) });
          await p.screenshot({ path: path.join(shots, name + '.png') });
          await page.setViewportSize({ width: 1280, height: 900 });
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

    // The article list narrowed to titles containing `title` through its filter form.
    async function filterList(f, title) {
      await f.fill('#filterForm input[name=arrAfter0]', title);
      await f.click('#filter');
      return mainLoaded(/article\/list\.asp\?.*arrAfter0=/);
    }

    async function signIn(password) {
      await page.goto(base + '/cms/');
      await page.waitForFunction(() => /^[0-9a-z]{5}$/.test(document.getElementById('code').textContent));
      await page.fill('#AdminName', 'admin');
      await page.fill('#Password', password);
      await page.fill('#verifycode', await page.textContent('#code'));
      await Promise.all([page.waitForNavigation(), page.click('input[type=submit]')]);
    }

    await step('a wrong password is refused with its message', async () => {
      await signIn('not-the-password');
      assert.match(page.url(), /\/cms\/default\.asp\?Error=/);
      const error = await page.textContent('#error');
      assert.ok(error.length > 0 && (await page.isVisible('#error')), 'no error shown');
      await shot('01-sign-in-refused');
    });

    await step('sign in opens the main page with the channel tree', async () => {
      await signIn(PASSWORD);
      assert.match(page.url(), /\/cms\/web\/index\.asp$/);
      await page.waitForSelector('#tree li[data-id] >> nth=1');
      await mainLoaded(/home\.asp/);
      await shot('02-main');
    });

    let parentID, childID;
    await step('a channel and a child are added and appear in the tree', async () => {
      await page.click('#addTopChannel');
      let f = await mainLoaded(/channel\/add\.asp/);
      await f.fill('#ChannelName', '浏览器测试');
      await f.fill('#ChannelPath', '/browser/');
      await f.fill('#ImagePath', '/upload/browser/');
      await shot('03-channel-add');
      await f.click('#save');
      f = await mainLoaded(/channel\/view\.asp\?ChannelID=\d+/);
      parentID = /ChannelID=(\d+)/.exec(f.url())[1];
      assert.strictEqual(await f.textContent('#ChannelName'), '浏览器测试');
      await page.waitForSelector(`#tree li[data-id="${parentID}"]`);
      await shot('04-channel-view');

      await f.click('#addChild');
      f = await mainLoaded(/channel\/add\.asp\?ParentID=/);
      await f.fill('#ChannelName', '子频道');
      await f.fill('#ChannelPath', '/browser/child/');
      await f.fill('#ImagePath', '/upload/browser/child/');
      await f.click('#save');
      f = await mainLoaded(new RegExp('channel/view\\.asp\\?ChannelID=(?!' + parentID + '\\b)\\d+'));
      childID = /ChannelID=(\d+)/.exec(f.url())[1];
      // The command's script put the child below its parent in the tree.
      await page.waitForSelector(`#tree li[data-id="${parentID}"] > ul > li[data-id="${childID}"]`);
      assert.match(await f.textContent('.trail'), /浏览器测试/);
    });

    await step('moving a channel up changes its place in the tree', async () => {
      await page.evaluate((id) => {
        document.querySelector('iframe[name=main]').src = '/cms/xml/channel/view.asp?ChannelID=' + id;
      }, parentID);
      const f = await mainLoaded(new RegExp('view\\.asp\\?ChannelID=' + parentID));
      const order = () => page.evaluate(() => Array.prototype.map.call(
        document.querySelectorAll('#tree > li > ul > li'), (n) => n.dataset.id));
      const before = await order();
      assert.strictEqual(before[before.length - 1], parentID);
      await f.click('#moveUp');
      await page.waitForFunction((id) => {
        const ids = Array.prototype.map.call(document.querySelectorAll('#tree > li > ul > li'),
                                             (n) => n.dataset.id);
        return ids.indexOf(id) === ids.length - 2;
      }, parentID);
      await mainLoaded(new RegExp('view\\.asp\\?ChannelID=' + parentID));
      await page.evaluate((id) => {
        document.querySelector('iframe[name=main]').src = '/cms/xml/channel/view.asp?ChannelID=' + id;
      }, childID);
      await mainLoaded(new RegExp('view\\.asp\\?ChannelID=' + childID));
    });

    await step('the channel edit form changes the name in the tree', async () => {
      let f = main();
      await f.click('#editChannel');
      f = await mainLoaded(/channel\/update\.asp/);
      await shot('05-channel-update');
      await f.fill('#ChannelName', '子频道二');
      await f.click('#save');
      await mainLoaded(new RegExp('channel/view\\.asp\\?ChannelID=' + childID));
      await page.waitForFunction((id) => {
        const n = document.querySelector(`#tree li[data-id="${id}"] > a`);
        return n && n.textContent === '子频道二';
      }, childID);
    });

    let articleID;
    // Publishing a channel publishes the articles of its leaf channels: the articles go to the child.
    await step('an article of two pages is added', async () => {
      await page.evaluate((id) => {
        document.querySelector('iframe[name=main]').src = '/cms/xml/channel/view.asp?ChannelID=' + id;
      }, childID);
      let f = await mainLoaded(new RegExp('view\\.asp\\?ChannelID=' + childID));
      await f.click('#addArticle');
      f = await mainLoaded(/article\/edit\.asp/);
      await f.waitForSelector('#Content1');
      await f.fill('#Title', '两页的文章');
      await f.fill('#Author', '测试员');
      await f.fill('#Content1', '<p>第一页的内容</p>');
      await f.click('#addPage');
      await f.fill('#Content2', '<p>第二页的内容</p>');
      // A picture uploaded into the article's folder lands at the end of the last page.
      const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
      await f.setInputFiles('#file1', { name: 'dot.png', mimeType: 'image/png', buffer: png });
      await f.click('#upload');
      await f.waitForFunction(() => /已上传：\/upload\/browser\/child\//.test(document.getElementById('uploaded').textContent));
      assert.match(await f.inputValue('#Content2'), /<img src="\/upload\/browser\/child\/[^"]+\.png">/);
      await shot('06-article-editor');
      await f.click('#save');
      await f.waitForSelector('#backURL');
      await shot('07-article-saved');
      await f.click('#backURL');
      f = await mainLoaded(/article\/list\.asp/);
      const row = f.locator('#articles tr', { hasText: '两页的文章' });
      articleID = await row.getAttribute('data-article');
      assert.ok(articleID);
      assert.strictEqual((await row.locator('.state').textContent()).trim(), '未发布');
      await shot('08-article-list');
    });

    await step('publishing a channel shows its progress lines before the command ends', async () => {
      // Enough articles that the run takes a while (six requests at a time).
      await main().evaluate(async (id) => {
        const insert = (i) => fetch('/cms/call/ActionArticle.Insert', {
          method: 'POST',
          body: new URLSearchParams({ _charset_: 'UTF-8', ChannelID: id, Title: '批量文章 ' + i,
                                      count: '1', Content1: '<p>内容 ' + i + '</p>',
                                      UploadPath: '/upload/browser/child/bulk' + i }),
        }).then((r) => r.text());
        for (let i = 0; i < 900; i += 6) {
          const answers = await Promise.all([0, 1, 2, 3, 4, 5].map((k) => insert(i + k)));
          if (answers.some((a) => /font_error|errorBack/.test(a))) throw new Error(answers.join('\n'));
        }
      }, childID);
      await page.evaluate((id) => {
        document.querySelector('iframe[name=main]').src = '/cms/xml/channel/view.asp?ChannelID=' + id;
      }, childID);
      const f = await mainLoaded(new RegExp('view\\.asp\\?ChannelID=' + childID));
      await f.click('#publishAll');
      await f.waitForSelector('#backURL', { timeout: 120000 });
      // Page clock: when each line was shown and when each piece of the answer arrived.
      const run = await f.evaluate(() => ({
        lines: Array.prototype.map.call(document.querySelectorAll('#progress .info'),
                                         (n) => Number(n.dataset.shown)),
        pieces: runCommand.last.pieces,
        done: runCommand.last.done,
      }));
      assert.ok(run.lines.length >= 3, 'progress lines: ' + run.lines.length);
      assert.ok(run.pieces.length >= 2, 'the answer came in ' + run.pieces.length + ' piece(s)');
      assert.ok(run.done !== null, 'the answer never ended');
      const last = run.pieces[run.pieces.length - 1];
      assert.ok(run.lines[0] < last, 'the first line was shown only when the whole answer was there');
      console.log(`     ${run.lines.length} lines in ${run.pieces.length} pieces; the first line ` +
                  `showed ${Math.round(last - run.lines[0])} ms before the answer ended`);
      await shot('09-publish-progress');
    });

    let articleUrl;
    await step('the generated article page opens with both pages', async () => {
      let f = main();
      await f.click('#backURL');
      f = await mainLoaded(/view\.asp/);
      await f.click('#articleList');
      f = await mainLoaded(/article\/list\.asp/);
      // 901 articles: the list is paged.
      assert.strictEqual(await f.textContent('.pager .nowPage'), '1');
      await f.click('#nextPage');
      f = await mainLoaded(/article\/list\.asp\?.*nowPage=2/);
      assert.strictEqual(await f.textContent('.pager .nowPage'), '2');
      await shot('10-article-list-page-2');
      f = await filterList(f, '两页的文章');
      assert.strictEqual(await f.locator('#articles tr[data-article]').count(), 1);
      const row = f.locator(`#articles tr[data-article="${articleID}"]`);
      assert.strictEqual((await row.locator('.state').textContent()).trim(), '已发布');
      articleUrl = new URL(await row.locator('a.view').getAttribute('href'), base).href;
      const view = await context.newPage();
      const response = await view.goto(articleUrl);
      assert.strictEqual(response.status(), 200);
      const html = await view.content();
      assert.match(html, /两页的文章/);
      assert.match(html, /第一页的内容/);
      assert.doesNotMatch(html, /第二页的内容/);
      await shot('11-generated-page', view);
      const second = articleUrl.replace(/(\.[a-z]+)$/, '_2$1');
      const r2 = await view.goto(second);
      assert.strictEqual(r2.status(), 200, second);
      assert.match(await view.content(), /第二页的内容/);
      const picture = /<img src="(\/upload\/browser\/child\/[^"]+\.png)"/.exec(await view.content());
      assert.ok(picture, 'the uploaded picture is on the second page');
      assert.strictEqual((await page.request.get(base + picture[1])).status(), 200);
      await view.close();
    });

    await step('a public page runs its scripts in a sandbox and cannot run commands', async () => {
      // The administration pages hold their session's token and send it with their commands.
      const token = await main().evaluate(() => commandHeaders()['X-Tavro-Token']);
      assert.match(token || '', /^[0-9a-f]{32}$/);
      const index = path.join(siteDir, 'site', 'index.html');
      const before = fs.statSync(index).mtimeMs;
      const view = await context.newPage();
      const response = await view.goto(articleUrl);
      assert.strictEqual(response.headers()['content-security-policy'],
                         'sandbox allow-scripts allow-forms allow-popups');
      const seen = await view.evaluate(async () => {
        let cookie;
        try {
          cookie = typeof document.cookie === 'string' ? 'readable' : 'none';
        } catch (e) {
          cookie = 'blocked';
        }
        let answer;
        try {
          const r = await fetch('/cms/call/ActionChannel.CreateIndex', {
            method: 'POST', mode: 'no-cors', credentials: 'include',
            body: new URLSearchParams({ _charset_: 'UTF-8' }),
          });
          answer = r.type;
        } catch (e) {
          answer = 'failed';
        }
        return { origin: self.origin, cookie, answer };
      });
      await view.close();
      assert.strictEqual(seen.origin, 'null');
      assert.strictEqual(seen.cookie, 'blocked');
      assert.strictEqual(fs.statSync(index).mtimeMs, before, 'the site index was not generated');
      // The same request from the administration pages runs.
      await main().evaluate(() => fetch('/cms/call/ActionChannel.CreateIndex', {
        method: 'POST', credentials: 'same-origin', headers: commandHeaders(),
        body: new URLSearchParams({ _charset_: 'UTF-8' }),
      }).then((r) => r.text()));
      assert.notStrictEqual(fs.statSync(index).mtimeMs, before, 'the site index was generated');
    });

    await step('a published article is withdrawn, edited and published again', async () => {
      let f = main();
      await f.check(`#articles tr[data-article="${articleID}"] input[name=article]`);
      await f.click('#unpublishSelected');
      await f.waitForSelector('#backURL');
      await f.click('#backURL');
      f = await filterList(await mainLoaded(/article\/list\.asp/), '两页的文章');
      assert.strictEqual((await f.textContent(`#articles tr[data-article="${articleID}"] .state`)).trim(), '未发布');
      await f.click(`#articles tr[data-article="${articleID}"] a.edit`);
      f = await mainLoaded(/article\/edit\.asp\?ArticleID=/);
      await f.waitForFunction(() => document.getElementById('Title').value !== '');
      assert.match(await f.inputValue('#Content2'), /^<p>第二页的内容<\/p>\n<img src="\/upload\/browser\/child\//);
      await f.fill('#Title', '改过的文章');
      await f.fill('#Content1', '<p>改过的第一页</p>');
      await f.click('#save');
      await f.waitForSelector('#backURL');
      await f.click('#backURL');
      f = await filterList(await mainLoaded(/article\/list\.asp/), '改过的文章');
      await f.check(`#articles tr[data-article="${articleID}"] input[name=article]`);
      await f.click('#publishSelected');
      await f.waitForSelector('#backURL');
      const view = await context.newPage();
      await view.goto(articleUrl);
      const html = await view.content();
      assert.match(html, /改过的文章/);
      assert.match(html, /改过的第一页/);
      await view.close();
    });

    await step('a channel\'s articles are exported to an archive file', async () => {
      await page.evaluate((id) => {
        document.querySelector('iframe[name=main]').src = '/cms/xml/channel/view.asp?ChannelID=' + id;
      }, childID);
      const f = await mainLoaded(new RegExp('view\\.asp\\?ChannelID=' + childID));
      await f.click('text=导出文章到归档文件');
      await f.fill('form[action$="ArticleExport"] input[name=StartTime]', '2000-01-01');
      await f.fill('form[action$="ArticleExport"] input[name=EndTime]', '2100-12-31');
      await f.click('form[action$="ArticleExport"] button');
      await f.waitForSelector('#backURL', { timeout: 60000 });
      assert.doesNotMatch(await f.textContent('#progress'), /发生错误/);
      assert.ok(fs.existsSync(path.join(siteDir, 'site', 'backup', `channel${childID}.xml`)));
    });

    await step('a refused command shows the error-back page', async () => {
      await page.evaluate((id) => {
        document.querySelector('iframe[name=main]').src = '/cms/xml/channel/view.asp?ChannelID=' + id;
      }, parentID);
      let f = await mainLoaded(new RegExp('view\\.asp\\?ChannelID=' + parentID));
      await f.click('#deleteChannel');  // it still has a child
      f = await mainLoaded(/other\/errorBack\.asp/);
      assert.match(await f.textContent('#Description'), /还有子频道，不能删除！/);
      assert.match(await f.textContent('#Source'), /ActionChannel\.Delete\(\)/);
      await shot('12-error-back');
    });

    await step('articles and channels are deleted', async () => {
      await page.evaluate((id) => {
        document.querySelector('iframe[name=main]').src = '/cms/xml/article/list.asp?arrBefore14=' +
          id + '&arrAfter14=' + id + '&xslPath=/CMS/Xsl/article/list.xsl';
      }, childID);
      let f = await filterList(await mainLoaded(/article\/list\.asp/), '改过的文章');
      await f.check(`#articles tr[data-article="${articleID}"] input[name=article]`);
      await f.click('#unpublishSelected');
      await f.waitForSelector('#backURL');
      await f.click('#backURL');
      f = await filterList(await mainLoaded(/article\/list\.asp/), '改过的文章');
      await f.check(`#articles tr[data-article="${articleID}"] input[name=article]`);
      await f.click('#deleteSelected');
      await f.waitForSelector('#backURL');
      await shot('13-article-deleted');
      await f.click('#backURL');
      f = await filterList(await mainLoaded(/article\/list\.asp/), '改过的文章');
      assert.strictEqual(await f.locator('#articles tr[data-article]').count(), 0);
      assert.strictEqual((await page.request.get(articleUrl)).status(), 404);

      for (const id of [childID, parentID]) {
        await page.evaluate((c) => {
          document.querySelector('iframe[name=main]').src = '/cms/xml/channel/view.asp?ChannelID=' + c;
        }, id);
        f = await mainLoaded(new RegExp('view\\.asp\\?ChannelID=' + id));
        await page.waitForSelector(`#tree li.selected[data-id="${id}"]`);
        await f.click('#deleteChannel');
        f = await mainLoaded(/other\/msg\.asp/);
        assert.strictEqual(await f.textContent('#message'), '删除频道成功');
        await page.waitForSelector(`#tree li[data-id="${id}"]`, { state: 'detached' });
      }
      await shot('14-channels-deleted');
    });

    await step('the other pages of the menu show', async () => {
      for (const [name, link] of [['15-publish', '/cms/web/publish.asp'],
                                  ['16-index-settings', '/cms/xml/channel/index/view.asp'],
                                  ['17-config', '/cms/web/system/config/view.asp'],
                                  ['18-my-articles', '/cms/xml/private/myArticle/list.asp'],
                                  ['19-messages', '/cms/xml/other/message/list.asp?IsSend=0&xslPath=/cms/xsl/other/message/list.xsl'],
                                  ['20-conditions', '/cms/xml/other/condition/list.asp'],
                                  ['21-account', '/cms/web/private/account/view.asp'],
                                  ['22-admins', '/cms/xml/system/admin/list.asp?xslPath=/cms/xsl/system/admin/list.xsl'],
                                  ['23-log', '/cms/xml/system/log/list.asp'],
                                  ['24-collection', '/cms/xml/pick/list.asp?xslPath=/cms/xsl/pick/list.xsl']]) {
        await page.click(`#menu a[href="${link.replace(/&/g, '&')}"]`);
        const f = await mainLoaded(new RegExp(link.split('?')[0].replace(/[.]/g, '\\.')));
        assert.ok((await f.textContent('h1')).length > 0, link);
        assert.strictEqual(await f.locator('#ActionForm').count(), 0, link + ' answered an error');
        await shot(name);
      }
      await page.click('#menu a[href="/cms/web/publish.asp"]');
      const f = await mainLoaded(/publish\.asp/);
      await f.click('#publishSiteIndex');
      await f.waitForSelector('#backURL');
      assert.match(await f.textContent('#progress'), /发布/);
      assert.doesNotMatch(await f.textContent('#progress'), /发生错误/);
    });

    // The folder list of the file manager as name -> { type, protected }.
    async function fileRows(f) {
      return f.evaluate(() => {
        const rows = {};
        document.querySelectorAll('#files tr[data-name]').forEach((tr) => {
          rows[tr.dataset.name] = { type: tr.dataset.type, checkbox: !!tr.querySelector('input[name=chosen]'),
                                    size: tr.querySelector('.size').textContent };
        });
        return rows;
      });
    }

    await step('the file manager lists a folder, makes and deletes a folder, uploads a file', async () => {
      await page.click('#menu a[href="/cms/web/file/view.asp"]');
      let f = await mainLoaded(/file\/view\.asp/);
      assert.strictEqual(await f.textContent('#currentPath'), '/');
      let rows = await fileRows(f);
      assert.deepStrictEqual(rows.data, { type: 'folder', checkbox: false, size: '' });
      assert.match(await f.textContent('#files tr[data-name="templates"]'), /受保护的目录/);
      assert.strictEqual(rows['index.html'].type, 'file');
      assert.strictEqual(rows['index.html'].size,
                         String(fs.statSync(path.join(siteDir, 'site', 'index.html')).size));
      await shot('25-files');

      await f.fill('#folderName', '浏览器目录');
      await f.click('#create');
      f = await mainLoaded(/file\/view\.asp/);
      assert.ok(fs.statSync(path.join(siteDir, 'site', '浏览器目录')).isDirectory());
      assert.strictEqual((await fileRows(f))['浏览器目录'].type, 'folder');
      // A folder that exists already is refused with its message, nothing changes.
      await f.fill('#folderName', '浏览器目录');
      dialogs.length = 0;
      await f.click('#create');
      f = await mainLoaded(/file\/view\.asp/);
      assert.deepStrictEqual(dialogs, ['创建失败，该文件夹已存在！']);

      await f.click('#files tr[data-name="浏览器目录"] a.open');
      f = await mainLoaded(/file\/view\.asp\?.*path=/);
      assert.strictEqual(await f.textContent('#currentPath'), '/浏览器目录/');
      assert.ok(await f.isVisible('#empty'));
      await f.setInputFiles('#file1', { name: 'note.txt', mimeType: 'text/plain',
                                        buffer: Buffer.from('上传的文字\n') });
      await f.click('#upload');
      f = await mainLoaded(/file\/view\.asp\?.*path=/);
      const stored = path.join(siteDir, 'site', '浏览器目录', 'note.txt');
      assert.strictEqual(fs.readFileSync(stored, 'utf8'), '上传的文字\n');
      assert.deepStrictEqual((await fileRows(f))['note.txt'],
                             { type: 'file', checkbox: true, size: String(fs.statSync(stored).size) });
      const served = await page.request.get(base + await f.getAttribute('#files tr[data-name="note.txt"] a.view', 'href'));
      assert.strictEqual(await served.text(), '上传的文字\n');

      await f.click('#files tr[data-name="note.txt"] a.rename');
      await f.fill('#newName', '改名.txt');
      await shot('26-files-rename');
      await f.click('#renameOk');
      f = await mainLoaded(/file\/view\.asp\?.*path=/);
      rows = await fileRows(f);
      assert.ok(rows['改名.txt'] && !rows['note.txt'], JSON.stringify(rows));
      assert.ok(fs.existsSync(path.join(siteDir, 'site', '浏览器目录', '改名.txt')));
      // The upload form declares UTF-8 (its hidden _charset_): a Chinese name is stored as sent.
      await f.setInputFiles('#file1', { name: '图片 名字.txt', mimeType: 'text/plain',
                                        buffer: Buffer.from('中文名字的文件\n') });
      await f.click('#upload');
      f = await mainLoaded(/file\/view\.asp\?.*path=/);
      assert.strictEqual(fs.readFileSync(path.join(siteDir, 'site', '浏览器目录', '图片 名字.txt'), 'utf8'),
                         '中文名字的文件\n');
      await shot('27-files-folder');

      await f.click('#upFolder');
      f = await mainLoaded(/file\/view\.asp/);
      assert.strictEqual(await f.textContent('#currentPath'), '/');
      await f.check('#files tr[data-name="浏览器目录"] input[name=chosen]');
      await f.click('#deleteChosen');
      f = await mainLoaded(/file\/view\.asp/);
      assert.strictEqual((await fileRows(f))['浏览器目录'], undefined);
      assert.ok(!fs.existsSync(path.join(siteDir, 'site', '浏览器目录')));
    });

    await step('a channel right is set for an account and copied to the sub-channels', async () => {
      const topID = await page.evaluate(() => document.querySelector('#tree > li > ul > li').dataset.id);
      const subID = await page.evaluate((id) => {
        const sub = document.querySelector(`#tree li[data-id="${id}"] > ul > li`);
        return sub ? sub.dataset.id : null;
      }, topID);
      assert.ok(subID, 'the demo channel ' + topID + ' has a sub-channel');
      await page.click('#menu a[href="/cms/xml/system/admin/list.asp?xslPath=/cms/xsl/system/admin/list.xsl"]');
      let f = await mainLoaded(/system\/admin\/list\.asp/);
      await f.fill('input[name=AdminName]', 'editor-b');
      await f.fill('input[name=Password]', 'Editor-12345');
      await f.fill('#ConfirmPassword', 'Editor-12345');
      await f.click('form[action$="ActionSystemAdmin.Insert"] button[type=submit]');
      f = await mainLoaded(/system\/admin\/list\.asp/);
      const adminID = (await f.textContent('tr:has-text("editor-b") td:nth-child(2)')).trim();

      await page.evaluate((id) => {
        document.querySelector('iframe[name=main]').src = '/cms/xml/channel/view.asp?ChannelID=' + id;
      }, topID);
      f = await mainLoaded(new RegExp('view\\.asp\\?ChannelID=' + topID));
      await f.click('#channelPurview');
      f = await mainLoaded(/channel\/purview\.asp/);
      const row = `#admins tr[data-admin="${adminID}"]`;
      await f.waitForSelector(`${row} select:not([disabled])`);
      assert.strictEqual(await f.inputValue(`${row} select`), '0');
      await f.selectOption(`${row} select`, '2');
      await f.click(`${row} .set`);
      await f.waitForFunction((r) => document.querySelector(r + ' .state').textContent === '已保存', row);
      await f.click(`${row} .child`);
      await f.waitForFunction((r) => document.querySelector(r + ' .state').textContent === '已应用于子频道', row);
      await shot('28-channel-purview');
      const right = async (channel) => (await (await page.request.get(
        `${base}/cms/call/ActionChannelPurview.GetAdminP?ChannelID=${channel}&AdminID=${adminID}`)).text()).trim();
      assert.strictEqual(await right(topID), '2');
      assert.strictEqual(await right(subID), '2');
      // The page shows the saved right when opened again.
      await f.evaluate(() => window.location.reload());
      f = await mainLoaded(/channel\/purview\.asp/);
      await f.waitForSelector(`${row} select:not([disabled])`);
      assert.strictEqual(await f.inputValue(`${row} select`), '2');
    });

    await step('the FTP site form is saved and shows its values back, never the password', async () => {
      await page.click('#menu a[href="/cms/web/remote/ftpsite/view.asp"]');
      let f = await mainLoaded(/ftpsite\/view\.asp/);
      assert.match(await f.textContent('#passwordHint'), /还没有保存密码/);
      const values = { HostName: 'ftp.浏览器.example', Port: '2121', Username: 'pub',
                       RemoteDataPath: 'data/remote.db', RemoteDataHttpPath: '/data/remote.db' };
      for (const [name, value] of Object.entries(values)) await f.fill('#' + name, value);
      await f.fill('#Password', 'pub-secret-pw');
      await f.uncheck('#IsPassive');
      await f.click('#saveFtpSite');
      f = await mainLoaded(/ftpsite\/view\.asp/);
      for (const [name, value] of Object.entries(values)) {
        assert.strictEqual(await f.inputValue('#' + name), value, name);
      }
      assert.strictEqual(await f.isChecked('#IsPassive'), false);
      assert.strictEqual(await f.inputValue('#Password'), '');
      assert.match(await f.textContent('#passwordHint'), /已保存密码/);
      assert.doesNotMatch(await f.content(), /pub-secret-pw/);
      await shot('29-ftp-site');
      // Saved again with the password field empty: the password stays.
      await f.fill('#Port', '21');
      await f.check('#IsPassive');
      await f.click('#saveFtpSite');
      f = await mainLoaded(/ftpsite\/view\.asp/);
      assert.strictEqual(await f.inputValue('#Port'), '21');
      assert.strictEqual(await f.isChecked('#IsPassive'), true);
      assert.match(await f.textContent('#passwordHint'), /已保存密码/);
      // The connection test uses the form as filled in and reports through progress lines.
      await f.fill('#HostName', '127.0.0.1');
      await f.fill('#Port', String(await freePort()));
      await f.fill('#Password', 'typed-pw');
      await f.click('#testFtpSite');
      await f.waitForFunction(() => /FTP站点连接测试不成功/.test(document.getElementById('progress').textContent),
                              null, { timeout: 60000 });
      assert.doesNotMatch(await f.textContent('#progress'), /typed-pw/);
      await shot('30-ftp-test');
    });

    await step('every /cms/ address the system names answers 200 when signed in', async () => {
      const query = {
        '/cms/xml/channel/view.asp': '?ChannelID=1',
        '/cms/xml/article/list.asp': '?arrBefore14=1&arrAfter14=1&xslPath=/CMS/Xsl/article/list.xsl',
        '/cms/xml/pick/list.asp': '?xslPath=/cms/xsl/pick/list.xsl',
        '/cms/xml/system/admin/list.asp': '?xslPath=/cms/xsl/system/admin/list.xsl',
        '/cms/xml/system/team/list.asp': '?xslPath=/cms/xsl/system/team/list.xsl',
        '/cms/web/system/admin/atr/view.asp': '?AdminID=1',
        '/cms/web/system/team/atr/view.asp': '?teamID=1',
        '/cms/xml/remote/ftplist/list.asp': '?xslPath=/cms/xsl/remote/ftplist/list.xsl',
        '/cms/xml/remote/synchrolist/list.asp': '?xslPath=/cms/xsl/remote/synchrolist/list.xsl',
      };
      const addresses = namedAddresses();
      assert.ok(addresses.length >= 15, 'addresses found: ' + addresses.join(' '));
      for (const address of addresses) {
        const r = await page.request.get(base + address + (query[address.toLowerCase()] || ''));
        assert.strictEqual(r.status(), 200, address + ' ' + (await r.text()).slice(0, 300));
        if (/\/xml\/|\/web\/(system|remote)\//i.test(address)) {
          const text = await r.text();
          assert.doesNotMatch(text, /errorBack\.asp/, address + ' answered an error');
          assert.match(r.headers()['content-type'], /text\/html/, address);
        }
      }
      console.log(`     ${addresses.length} addresses: ${addresses.join(' ')}`);
    });
  } finally {
    if (browser) await browser.close();
    server.kill('SIGTERM');
    await new Promise((r) => server.once('exit', r));
    fs.rmSync(siteDir, { recursive: true, force: true });
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().then(() => {
  console.log(`${results.length} steps passed`);
}).catch((e) => {
  if (!results.length || results[results.length - 1][1] !== 'FAILED') console.log(e && e.stack ? e.stack : e);
  process.exitCode = 1;
});
