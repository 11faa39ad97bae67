// The article editor as a site owner uses it: the visual editor (type, bold, a picture at the
// cursor from the upload form, the source view and back, a second page), what the database then
// holds; the preview of the unpublished article with its channel's detail template, no file
// written; the plain text areas when the editor's files are missing; and the sign-in page, the
// shell with its channel drawer, the article list and the editor at phone width (390 px).
//
//   node tests/browser/editor.test.js     (TAVRO_TEST_DB=pg with TAVRO_TEST_PG for PostgreSQL)

'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const h = require('./harness');
const { assert, step } = h;

const SPLIT = '<!--Tavro:Split /-->';

// A grey PNG picture of width x height.
function png(width, height) {
  const crcTable = [];
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    crcTable[n] = c >>> 0;
  }
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([len, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;   // bit depth
  header[9] = 0;   // greyscale
  const rows = Buffer.alloc((width + 1) * height, 0x80);
  for (let y = 0; y < height; y++) rows[y * (width + 1)] = 0;
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
                        chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(rows)),
                        chunk('IEND', Buffer.alloc(0))]);
}

// Every file of the site but its database's, with its size and time.
function siteFiles(site) {
  const out = [];
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) {
        if (path.relative(site, p) !== 'data') walk(p);
      } else {
        const st = fs.statSync(p);
        out.push(path.relative(site, p) + ' ' + st.size + ' ' + st.mtimeMs);
      }
    }
  };
  walk(site);
  return out.sort().join('\n');
}

h.main('editor', async ({ base, page, context, site, sql, file, shot, main, mainLoaded, signIn,
                          newContext, password }) => {
  const [[worldID]] = sql("select ChannelID from Channel where ChannelPath = '/news/world/'");
  const width = sql('select BreviaryWidth from SystemConfig')[0][0];
  const openEditor = async (query) => {
    await page.evaluate((q) => {
      document.querySelector('iframe[name=main]').src = '/cms/web/article/edit.asp?' + q;
    }, query);
    const f = await mainLoaded(/article\/edit\.asp/);
    await f.waitForFunction(() => document.getElementById('ChannelID').value !== '' &&
                                  document.getElementById('count').value !== '');
    return f;
  };

  await signIn();
  let articleID;
  let page1;
  const page2 = '<p>第二页的<em>源代码</em></p>\n<div class="box">原样留下 &amp; 不改</div>';

  await step('the visual editor: type, bold, a picture at the cursor, source view and back, save', async () => {
    const f = await openEditor('ChannelID=' + worldID);
    await f.waitForSelector('#Visual1 .ql-editor');
    assert.strictEqual(await f.isVisible('#Content1'), false, 'the source is hidden in the visual view');
    await f.fill('#Title', '可视化编辑的文章');
    await f.click('#Visual1 .ql-editor');
    await page.keyboard.type('开头');
    await page.keyboard.press('Control+b');
    await page.keyboard.type('粗体');
    await page.keyboard.press('Control+b');
    await page.keyboard.type('结尾');
    // The cursor goes back before 结尾: the picture goes in there, at the thumbnail width.
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    await f.click('#pages .page:nth-child(1) .ql-toolbar button.ql-image');
    assert.strictEqual(await f.evaluate(() => document.activeElement.id), 'file1',
                       'the picture button leads to the upload form');
    await f.check('#simg');
    await f.setInputFiles('#file1', { name: 'wide.png', mimeType: 'image/png', buffer: png(480, 360) });
    await f.click('#upload');
    await f.waitForFunction(() => /已上传：/.test(document.getElementById('uploaded').textContent));
    await f.waitForSelector('#Visual1 .ql-editor img');
    await f.click('#addPage');
    await f.click('#Visual2 .ql-editor');
    await page.keyboard.type('第二页');
    await shot('01-visual-editor');

    await f.click('#sourceView');
    assert.strictEqual(await f.isVisible('#Content1'), true);
    assert.strictEqual(await f.isVisible('#Visual1'), false);
    page1 = await f.inputValue('#Content1');
    const m = /^<p>开头<strong>粗体<\/strong><img src="([^"]+)">结尾<\/p>$/.exec(page1);
    assert.ok(m, page1);
    assert.match(m[1], /^\/upload\/news\/world\/.*\/s_[^/]+\.png$/);
    const thumb = file(m[1]);
    assert.ok(thumb, 'thumbnail written: ' + m[1]);
    assert.strictEqual(thumb.readUInt32BE(16), Number(width), 'thumbnail width');
    assert.strictEqual(await f.inputValue('#Content2'), '<p>第二页</p>');
    // What is typed in the source view is sent as it stands, even through the visual view.
    await f.fill('#Content2', page2);
    await shot('02-source-view');
    await f.click('#sourceView');
    assert.strictEqual(await f.isVisible('#Visual2'), true);
    assert.match(await f.textContent('#Visual2 .ql-editor'), /原样留下 & 不改/);
    await f.click('#save');
    await f.waitForSelector('#backURL');
    const rows = sql('select ArticleID, IsRelease from Article where Title = ?', '可视化编辑的文章');
    assert.strictEqual(rows.length, 1);
    articleID = rows[0][0];
    // The pages joined by the page-break marker, page 2 byte for byte as typed (its line break
    // shown as <NL>: the database's answer is read a row per line).
    const newline = h.engine === 'pg' ? 'chr(10)' : 'char(10)';
    const [[content]] = sql(`select replace(Content, ${newline}, '<NL>') from Article where ArticleID = ?`,
                            Number(articleID));
    assert.strictEqual(content, (page1 + SPLIT + page2).replace(/\n/g, '<NL>'));
    assert.strictEqual(rows[0][1], '0');
  });

  await step('an unpublished article is previewed with its detail template and no file is written', async () => {
    const before = siteFiles(site);
    const stored = sql("select IsRelease, coalesce(ArticlePath, '') from Article where ArticleID = ?",
                       Number(articleID));
    const f = await openEditor('ArticleID=' + articleID);
    await f.waitForSelector('#preview:not([hidden])');
    // Opening the article changed nothing: the stored source is the one typed.
    assert.strictEqual(await f.inputValue('#Content1'), page1);
    assert.strictEqual(await f.inputValue('#Content2'), page2);
    const [popup] = await Promise.all([page.waitForEvent('popup'), f.click('#preview')]);
    await popup.waitForLoadState();
    const html = await popup.content();
    assert.match(html, /<article class="box article">/);
    assert.match(html, /<h1>可视化编辑的文章<\/h1>/);
    assert.ok(html.includes('<div class="content"><p>开头<strong>粗体</strong><img src="'), html);
    assert.ok(!html.includes('原样留下'), 'page 2 is on its own page');
    await shot('03-preview', popup);
    // Sandboxed: the page's scripts do not run with the administration's origin.
    const policy = await f.evaluate(async (u) => (await fetch(u)).headers.get('content-security-policy'),
                                    '/cms/call/XMLArticle.Preview?ArticleID=' + articleID);
    assert.strictEqual(policy, 'sandbox');
    await popup.close();
    const [second] = await Promise.all([page.waitForEvent('popup'), f.click('#pages .page:nth-child(2) a.page-preview')]);
    await second.waitForLoadState();
    assert.ok((await second.content()).includes('<div class="box">原样留下 &amp; 不改</div>'));
    await second.close();
    assert.strictEqual(siteFiles(site), before, 'the preview wrote no file of the site');
    assert.deepStrictEqual(sql("select IsRelease, coalesce(ArticlePath, '') from Article where ArticleID = ?",
                               Number(articleID)), stored, 'the preview stored nothing');
    assert.strictEqual(stored[0][0], '0');
  });

  await step('without the editor files the pages are edited as source, and say so', async () => {
    await page.route('**/cms/vendor/quill/**', (route) => route.abort());
    const f = await openEditor('ArticleID=' + articleID);
    await f.waitForSelector('#noEditor:not([hidden])');
    assert.strictEqual(await f.isVisible('#Content1'), true);
    assert.strictEqual(await f.isVisible('#sourceView'), false);
    assert.strictEqual(await f.inputValue('#Content2'), page2);
    await shot('04-no-editor');
    await page.unroute('**/cms/vendor/quill/**');
    // Only the editor's published folder is served (asked by the signed-in browser).
    const status = (u) => page.evaluate(async (a) => (await fetch(a, { redirect: 'manual' })).status, u);
    for (const refused of ['/cms/node_modules/quill/dist/quill.js', '/cms/node_modules/quill/package.json',
                           '/cms/vendor/lodash-es/lodash.js']) {
      assert.strictEqual(await status(refused), 404, refused);
    }
    assert.strictEqual(await status('/cms/vendor/quill/quill.js'), 200);
  });

  await step('at phone width the sign-in page, the shell, the list and the editor fit and work', async () => {
    const ctx = await newContext();
    const p = await ctx.newPage();
    await p.setViewportSize({ width: 390, height: 844 });
    const fits = async (target, what) => {
      const w = await target.evaluate(() => document.documentElement.scrollWidth);
      assert.ok(w <= 390, `${what} is ${w} px wide`);
    };
    await p.goto(base + '/cms/');
    await p.waitForFunction(() => /^[0-9a-z]{5}$/.test(document.getElementById('code').textContent));
    await fits(p, 'the sign-in page');
    await p.screenshot({ path: path.join(process.env.TAVRO_SCREENSHOTS || path.join(__dirname, 'screenshots'),
                                         `editor-${h.engine}-10-phone-sign-in.png`), fullPage: true });
    await signIn('admin', password, p);
    await p.waitForSelector('#menu:not([hidden])', { state: 'attached' });
    await fits(p, 'the shell');
    // The tree is a drawer: closed, it covers nothing; opened, its names stay on one line.
    assert.strictEqual(await p.isVisible('#menu a:text("我的文章")'), false);
    await p.click('#treeToggle');
    await p.waitForSelector('#tree a');
    await p.waitForFunction(() => document.getElementById('leftFrame').getBoundingClientRect().left >= 0);
    const lines = await p.evaluate(() => Array.from(document.querySelectorAll('#tree li > a'))
      .map((a) => a.getBoundingClientRect().height / parseFloat(getComputedStyle(a).lineHeight)));
    assert.ok(lines.length > 3 && lines.every((n) => n < 1.6), 'tree lines: ' + lines.join(','));
    await fits(p, 'the shell with its tree');
    await shot('11-phone-tree', p);
    const frameOf = () => p.frame({ name: 'main' });
    const frameAt = (re) => p.waitForFunction((r) => {
      const w = document.querySelector('iframe[name=main]').contentWindow;
      return new RegExp(r).test(w.location.href) && w.document.readyState === 'complete';
    }, re.source);
    await p.click('#tree a:text("国际 World")');
    await frameAt(/article\/list\.asp|channel\/view\.asp/);
    await p.waitForFunction(() => !document.body.classList.contains('tree-open'));
    if (/channel\/view\.asp/.test(frameOf().url())) {
      await frameOf().click('a:text("文章列表"), a[href*="article/list.asp"]');
      await frameAt(/article\/list\.asp/);
    }
    let f = frameOf();
    await f.waitForSelector('#articles');
    await fits(f, 'the article list');
    await fits(p, 'the shell with the article list');
    await f.click(`#articles tr[data-article="${articleID}"] input[name=article]`, { trial: true });
    await shot('12-phone-list', p);
    await p.click('#menuToggle');
    await p.click('#menu a:text("我的文章")', { trial: true });
    await p.click('#menuToggle');
    await f.click(`#articles tr[data-article="${articleID}"] a.edit`);
    await frameAt(/article\/edit\.asp/);
    f = frameOf();
    await f.waitForSelector('#Visual1 .ql-editor');
    await f.waitForFunction(() => document.getElementById('Title').value !== '');
    await fits(f, 'the editor');
    for (const control of ['#Title', '#Visual1 .ql-editor', '#pages .page:nth-child(1) .ql-toolbar button.ql-bold', '#sourceView',
                           '#preview', '#addPage', '#save', '#back', '#file1', '#upload']) {
      await f.click(control, { trial: true });
    }
    await f.click('#sourceView');
    await fits(f, 'the editor in source view');
    await f.click('#Content1', { trial: true });
    await shot('13-phone-editor', p);
    await ctx.close();
  });
});
