// Browser tests of the administration pages: a demo site (SQLite, or PostgreSQL with
// TAVRO_TEST_DB=pg) served by `tavro serve` on a loopback port, driven through Debian's chromium
// by the shared harness. Every destructive control is followed by a look at the rows and files.
//
//   TAVRO_BIN=build/tavro node tests/browser/admin.test.js
//
// Screenshots of every page go to TAVRO_SCREENSHOTS (default tests/browser/screenshots).

'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const h = require('./harness');

const { assert, step, freePort, sourceDir, PASSWORD } = h;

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


// A PNG picture of width x height (grey), for uploads.
function png(width, height) {
  const crcTable = [];
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    crcTable.push(c >>> 0);
  }
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([len, body, sum]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;  // bit depth
  ihdr[9] = 2;  // truecolour
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(width * 3, 0x80)]);
  const raw = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
                        chunk('IHDR', ihdr), chunk('IDAT', zlib.deflateSync(raw)),
                        chunk('IEND', Buffer.alloc(0))]);
}

h.main('admin', async (ctx) => {
  const { base, page, context, dialogs, site, sql, file, shot, main, mainLoaded, signIn,
          newContext } = ctx;

  // Opens an address in the shell's frame.
  async function open(address, pattern) {
    await page.evaluate((a) => { document.querySelector('iframe[name=main]').src = a; }, address);
    return mainLoaded(pattern);
  }
  const listAddress = (id) => `/cms/xml/article/list.asp?arrBefore14=${id}&arrAfter14=${id}` +
    '&xslPath=/cms/xsl/article/list.xsl';
  const rowsOf = (id) => sql('select Title, IsRelease, ArticlePath from Article where ChannelID = ? ' +
                             'order by ArticleID', Number(id));
  // The article list narrowed to titles containing `title` through its filter form.
  async function filterList(f, title) {
    await f.fill('#filterForm input[name=arrAfter0]', title);
    await f.click('#filter');
    return mainLoaded(/article\/list\.asp\?.*arrAfter0=/);
  }


  await step('a wrong password is refused with its message', async () => {
    await signIn('admin', 'not-the-password');
    assert.match(page.url(), /\/cms\/default\.asp\?Error=/);
    const error = await page.textContent('#error');
    assert.ok(error.length > 0 && (await page.isVisible('#error')), 'no error shown');
    await shot('01-sign-in-refused');
  });

  await step('sign in opens the main page with the channel tree', async () => {
    await signIn('admin', PASSWORD);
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
    // The pages are typed as HTML source (the editor's source view).
    await f.click('#sourceView');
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
    const index = path.join(site, 'index.html');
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
    await f.click('#sourceView');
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
    assert.ok(fs.existsSync(path.join(site, 'backup', `channel${childID}.xml`)));
  });

  await step('a refused command shows its error on the page: a plain message, then 详细信息', async () => {
    await page.evaluate((id) => {
      document.querySelector('iframe[name=main]').src = '/cms/xml/channel/view.asp?ChannelID=' + id;
    }, parentID);
    let f = await mainLoaded(new RegExp('view\\.asp\\?ChannelID=' + parentID));
    await f.click('#deleteChannel');  // it still has a child
    await f.waitForSelector('#errorBox');
    assert.match(await f.textContent('#errorMessage'), /^删除频道：.*还有子频道，不能删除！$/);
    assert.doesNotMatch(await f.textContent('#errorMessage'), /ActionChannel/);
    assert.strictEqual(await f.isVisible('#Source'), false, 'the source waits under 详细信息');
    await f.click('#errorBox summary');
    assert.match(await f.textContent('#Source'), /ActionChannel\.Delete\(\)/);
    assert.match(await f.textContent('#Description'), /还有子频道，不能删除！/);
    await shot('12-error-on-page');
    assert.strictEqual(sql('select count(*) from Channel where ChannelID = ?', Number(parentID))[0][0], '1');
    // 返回 closes the message: the page stays as it was, nothing nested.
    await f.click('#errorBox #back');
    await f.waitForSelector('#errorBox', { state: 'detached' });
    assert.match(f.url(), new RegExp('view\\.asp\\?ChannelID=' + parentID));
    assert.strictEqual(await f.locator('iframe').count(), 0);

    // The error page itself (commands posted without the pages' runner land there): the same
    // message, and 返回 goes back to the page before it, never the shell inside its frame.
    await page.evaluate(() => {
      document.querySelector('iframe[name=main]').src = '/cms/other/errorBack.asp?Description=' +
        encodeURIComponent('新增条件-类型不匹配') + '&Source=' +
        encodeURIComponent('ActionCondition.Insert()-hasCondition') + '&referrer=' +
        encodeURIComponent(location.origin + '/cms/web/index.asp');
    });
    f = await mainLoaded(/other\/errorBack\.asp/);
    assert.strictEqual(await f.textContent('#errorMessage'), '新增条件：有一项应该填数字的内容填的不是数字。');
    assert.strictEqual(await f.isVisible('#Source'), false);
    await shot('12-error-page');
    await f.click('#back');
    await page.waitForFunction((id) => {
      const w = document.querySelector('iframe[name=main]').contentWindow;
      return new RegExp('view\\.asp\\?ChannelID=' + id).test(w.location.href) &&
        w.document.readyState === 'complete';
    }, parentID);
    assert.strictEqual(await main().locator('header.top').count(), 0, 'the shell is not inside its frame');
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
                       String(fs.statSync(path.join(site, 'index.html')).size));
    await shot('25-files');

    await f.fill('#folderName', '浏览器目录');
    await f.click('#create');
    f = await mainLoaded(/file\/view\.asp/);
    assert.ok(fs.statSync(path.join(site, '浏览器目录')).isDirectory());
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
    const stored = path.join(site, '浏览器目录', 'note.txt');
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
    assert.ok(fs.existsSync(path.join(site, '浏览器目录', '改名.txt')));
    // The upload form declares UTF-8 (its hidden _charset_): a Chinese name is stored as sent.
    await f.setInputFiles('#file1', { name: '图片 名字.txt', mimeType: 'text/plain',
                                      buffer: Buffer.from('中文名字的文件\n') });
    await f.click('#upload');
    f = await mainLoaded(/file\/view\.asp\?.*path=/);
    assert.strictEqual(fs.readFileSync(path.join(site, '浏览器目录', '图片 名字.txt'), 'utf8'),
                       '中文名字的文件\n');
    await shot('27-files-folder');

    await f.click('#upFolder');
    f = await mainLoaded(/file\/view\.asp/);
    assert.strictEqual(await f.textContent('#currentPath'), '/');
    await f.check('#files tr[data-name="浏览器目录"] input[name=chosen]');
    await f.click('#deleteChosen');
    f = await mainLoaded(/file\/view\.asp/);
    assert.strictEqual((await fileRows(f))['浏览器目录'], undefined);
    assert.ok(!fs.existsSync(path.join(site, '浏览器目录')));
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

  // ---- Every control does what it says: selection, channel-wide actions, roles, sessions ----

  let roleID;
  await step('a title with characters outside GB2312 shows in the article list, 我的文章 and the log', async () => {
    const title = '朱镕基考察北京 价格 100 € 起 𠮷';
    await page.click('#addTopChannel');
    let f = await mainLoaded(/channel\/add\.asp/);
    await f.fill('#ChannelName', '字符测试');
    await f.fill('#ChannelPath', '/chars/');
    await f.fill('#ImagePath', '/upload/chars/');
    await f.click('#save');
    f = await mainLoaded(/channel\/view\.asp\?ChannelID=\d+/);
    const charsID = /ChannelID=(\d+)/.exec(f.url())[1];
    await f.click('#addArticle');
    f = await mainLoaded(/article\/edit\.asp/);
    await f.click('#sourceView');
    await f.waitForSelector('#Content1');
    await f.fill('#Title', title);
    await f.fill('#Author', '喆堃');
    await f.fill('#Content1', '<p>镕 € 👍</p>');
    await f.click('#save');
    await f.waitForSelector('#backURL');
    const [[stored, author]] = sql('select Title, Author from Article where Title like ?', '朱%');
    assert.strictEqual(stored, title);
    assert.strictEqual(author, '喆堃');
    for (const [address, pattern] of [[listAddress(charsID), /article\/list\.asp/],
                                      ['/cms/xml/private/myArticle/list.asp', /myArticle\/list\.asp/],
                                      ['/cms/xml/system/log/list.asp', /log\/list\.asp/]]) {
      f = await open(address, pattern);
      const text = await f.textContent('body');
      assert.ok(text.includes(title), address + ' does not show the title: ' + text.slice(0, 400));
    }
    // The raw XML answer of the list.
    const r = await page.request.get(base + '/cms/call/XMLArticle.List?arrBefore14=' + charsID +
                                     '&arrAfter14=' + charsID);
    assert.strictEqual(r.status(), 200);
    // 镕 is not a GB2312 character: the GB2312 answer carries it as a character reference.
    assert.match(r.headers()['content-type'], /gb2312/i);
    assert.ok((await r.body()).includes('&#38229;'), 'no reference for 镕');
    await shot('35-title-outside-gb2312');
  });

  await step('ticking one of three unpublished articles deletes only it', async () => {
    await page.click('#addTopChannel');
    let f = await mainLoaded(/channel\/add\.asp/);
    await f.fill('#ChannelName', '选择测试');
    await f.fill('#ChannelPath', '/pick-test/');
    await f.fill('#ImagePath', '/upload/pick-test/');
    await f.click('#save');
    f = await mainLoaded(/channel\/view\.asp\?ChannelID=\d+/);
    roleID = /ChannelID=(\d+)/.exec(f.url())[1];
    await f.evaluate(async (id) => {
      for (const title of ['文章甲', '文章乙', '文章丙']) {
        const answer = await fetch('/cms/call/ActionArticle.Insert', {
          method: 'POST', headers: commandHeaders(),
          body: new URLSearchParams({ _charset_: 'UTF-8', ChannelID: id, Title: title, count: '1',
                                      Author: '作者' + title.slice(-1),
                                      UploadPath: '/upload/pick-test/' + encodeURIComponent(title).replace(/%/g, ''),
                                      Content1: '<p>' + title + '</p>' }),
        }).then((r) => r.text());
        if (/font_error|errorBack/.test(answer)) throw new Error(answer);
      }
    }, roleID);
    assert.deepStrictEqual(rowsOf(roleID).map((r) => r.slice(0, 2)),
                           [['文章甲', '0'], ['文章乙', '0'], ['文章丙', '0']]);
    f = await open(listAddress(roleID), /article\/list\.asp/);
    // Author and channel are columns of the list.
    const row = f.locator('#articles tr', { hasText: '文章乙' });
    assert.strictEqual((await row.locator('.author').textContent()).trim(), '作者乙');
    assert.strictEqual((await row.locator('.channel').textContent()).trim(), '选择测试');
    // Destructive buttons look destructive.
    const red = await f.$eval('#deleteSelected', (b) => getComputedStyle(b).color);
    assert.strictEqual(red, 'rgb(187, 0, 0)');
    assert.notStrictEqual(await f.$eval('#publishSelected', (b) => getComputedStyle(b).color), red);
    await shot('31-article-list');
    // Nothing ticked: the button says so and nothing runs.
    dialogs.length = 0;
    await f.click('#deleteSelected');
    assert.deepStrictEqual(dialogs, ['请先勾选要删除的文章。']);
    assert.strictEqual(rowsOf(roleID).length, 3);

    await row.locator('input[name=article]').check();
    dialogs.length = 0;
    await f.click('#deleteSelected');
    await f.waitForSelector('#backURL');
    assert.match(dialogs[0], /确定删除勾选的 1 篇文章吗/);
    assert.doesNotMatch(await f.textContent('#progress'), /发生错误/);
    assert.deepStrictEqual(rowsOf(roleID).map((r) => r[0]), ['文章甲', '文章丙']);
  });

  await step('ticking one of two published articles withdraws only it', async () => {
    let f = await open(listAddress(roleID), /article\/list\.asp/);
    await f.check('#checkAll');
    await f.click('#publishSelected');
    await f.waitForSelector('#backURL');
    let rows = rowsOf(roleID);
    assert.deepStrictEqual(rows.map((r) => r[1]), ['1', '1']);
    for (const r of rows) assert.ok(file(r[2]), 'page written: ' + r[2]);

    f = await open(listAddress(roleID), /article\/list\.asp/);
    await f.locator('#articles tr', { hasText: '文章甲' }).locator('input[name=article]').check();
    dialogs.length = 0;
    await f.click('#unpublishSelected');
    await f.waitForSelector('#backURL');
    assert.match(dialogs[0], /确定取消发布勾选的 1 篇文章吗/);
    const after = rowsOf(roleID);
    assert.deepStrictEqual(after.map((r) => r.slice(0, 2)), [['文章甲', '0'], ['文章丙', '1']]);
    // Withdrawing changes the rows only: the generated pages stay until they are generated
    // again or deleted.
    assert.ok(file(rows[0][2]), 'the withdrawn article keeps its page');
    assert.ok(file(rows[1][2]), 'the other page stays');
  });

  await step('the channel-wide buttons name the channel and the count, ask, then act on the whole channel', async () => {
    const before = rowsOf(roleID);
    let f = await open(listAddress(roleID) + '&_charset_=UTF-8&arrBefore0=like&arrAfter0=' + encodeURIComponent('文章丙'),
                       /article\/list\.asp/);
    // The filter shows one article; the channel-wide button still counts the whole channel.
    assert.strictEqual(await f.locator('#articles tr[data-article]').count(), 1);
    dialogs.length = 0;
    await f.click('#unpublishChannel');
    await f.waitForSelector('#backURL');
    assert.strictEqual(dialogs[0], '确定取消发布频道「选择测试」的全部 2 篇文章吗？' +
                       '已生成的页面不会删除，频道首页要重新发布后才不再列出它们。');
    assert.deepStrictEqual(rowsOf(roleID).map((r) => r[1]), ['0', '0']);
    for (const r of before) assert.ok(file(r[2]), 'pages stay: ' + r[2]);

    f = await open(listAddress(roleID), /article\/list\.asp/);
    dialogs.length = 0;
    await f.click('#publishChannel');
    await f.waitForSelector('#backURL', { timeout: 60000 });
    assert.strictEqual(dialogs[0], '确定发布频道「选择测试」吗？会生成它的全部 2 篇文章和频道首页。');
    const published = rowsOf(roleID);
    assert.deepStrictEqual(published.map((r) => r[1]), ['1', '1']);
    for (const r of published) assert.ok(file(r[2]), r[2]);

    // Every article published: deleting the whole channel is refused before it runs.
    f = await open(listAddress(roleID), /article\/list\.asp/);
    dialogs.length = 0;
    await f.click('#deleteChannelArticles');
    await f.waitForFunction(() => true);
    await page.waitForTimeout(500);
    assert.deepStrictEqual(dialogs, ['频道「选择测试」的 2 篇文章都已发布，不能删除整个频道的文章：请先取消发布其中的文章。']);
    assert.strictEqual(rowsOf(roleID).length, 2);

    // One withdrawn, one still published: the whole channel goes, the published page with it.
    await f.locator('#articles tr', { hasText: '文章甲' }).locator('input[name=article]').check();
    await f.click('#unpublishSelected');
    await f.waitForSelector('#backURL');
    assert.deepStrictEqual(rowsOf(roleID).map((r) => r[1]), ['0', '1']);
    f = await open(listAddress(roleID), /article\/list\.asp/);
    dialogs.length = 0;
    await f.click('#deleteChannelArticles');
    await f.waitForSelector('#backURL');
    assert.strictEqual(dialogs[0],
      '确定删除频道「选择测试」的全部 2 篇文章吗？已发布的文章和它们的页面也会删除，不能恢复。');
    assert.doesNotMatch(await f.textContent('#progress'), /发生错误/);
    assert.deepStrictEqual(rowsOf(roleID), []);
    for (const r of published) assert.strictEqual(file(r[2]), null, 'page left behind: ' + r[2]);
  });

  await step('publishing a channel with sub-channels or without articles says so first', async () => {
    const [top] = sql("select ChannelID, ChannelName from Channel where ChannelID in " +
                      "(select ParentID from Channel) and ParentID = 0 order by ChannelID");
    let f = await open('/cms/xml/channel/view.asp?ChannelID=' + top[0], /channel\/view\.asp/);
    dialogs.length = 0;
    await f.click('#publishAll');
    await f.waitForSelector('#backURL', { timeout: 60000 });
    assert.match(dialogs[0], new RegExp('^频道「' + top[1] + '」有 \\d+ 个子频道'));
    f = await open('/cms/xml/channel/view.asp?ChannelID=' + roleID, /channel\/view\.asp/);
    dialogs.length = 0;
    await f.click('#publishAll');
    await f.waitForSelector('#backURL', { timeout: 60000 });
    assert.strictEqual(dialogs[0], '频道「选择测试」里还没有文章，发布会报告“提取记录集为空！”。确定发布吗？');
    // The editor tells about the sub-channels when an article is added there.
    f = await open('/cms/web/article/edit.asp?ChannelID=' + top[0], /article\/edit\.asp/);
    await f.waitForSelector('#childrenNote:not([hidden])');
    assert.match(await f.textContent('#childrenNote'), /有子频道/);
  });

  await step('a refused form keeps what was typed; after 返回 it can be corrected and saved', async () => {
    await page.click('#addTopChannel');
    const f = await mainLoaded(/channel\/add\.asp/);
    await f.fill('#ChannelName', '表单保留');
    await f.fill('#ChannelPath', '/kept/');
    await f.fill('#ImagePath', '/upload/kept/');
    await f.fill('#FileExpend', 'html');
    await f.click('#save');
    await f.waitForSelector('#errorBox');
    assert.match(await f.textContent('#errorMessage'), /^新增频道：文章扩展名不正确/);
    assert.match(f.url(), /channel\/add\.asp/);
    assert.strictEqual(await f.inputValue('#ChannelName'), '表单保留');
    assert.strictEqual(await f.inputValue('#ChannelPath'), '/kept/');
    assert.deepStrictEqual(sql('select count(*) from Channel where ChannelName = ?', '表单保留'), [['0']]);
    await f.click('#errorBox #back');
    await f.fill('#FileExpend', '.html');
    await f.click('#save');
    await mainLoaded(/channel\/view\.asp\?ChannelID=\d+/);
    assert.deepStrictEqual(sql('select ChannelPath from Channel where ChannelName = ?', '表单保留'), [['/kept/']]);
  });

  const editorName = 'editor-role';
  const editorPassword = 'Editor-67890';
  let editor, editorPage, editorAnswer = true;
  const editorDialogs = [];
  await step('an editor with content entry on one channel signs in and sees only what they can use', async () => {
    let f = await open('/cms/xml/system/admin/list.asp?xslPath=/cms/xsl/system/admin/list.xsl',
                       /system\/admin\/list\.asp/);
    await f.fill('input[name=AdminName]', editorName);
    await f.fill('input[name=Password]', editorPassword);
    await f.fill('#ConfirmPassword', editorPassword);
    await f.click('form[action$="ActionSystemAdmin.Insert"] button[type=submit]');
    f = await mainLoaded(/system\/admin\/list\.asp/);
    const [[adminID, isAdmin]] = sql('select AdminID, IsAdmin from Admin where AdminName = ?', editorName);
    assert.strictEqual(isAdmin, '0');
    const set = await f.evaluate(([c, a]) => fetch(
      `/cms/call/ActionChannelPurview.SetAdminP?ChannelID=${c}&AdminID=${a}&PCode=1`,
      { headers: commandHeaders() }).then((r) => r.text()), [roleID, adminID]);
    assert.strictEqual(set.trim(), '1');
    assert.deepStrictEqual(sql('select ChannelID, PCode from ChannelAdminR where AdminID = ?', Number(adminID)),
                           [[roleID, 'AF002']]);

    editor = await newContext();
    editorPage = await editor.newPage();
    editorPage.on('dialog', (d) => {
      editorDialogs.push(d.message());
      return editorAnswer ? d.accept() : d.dismiss();
    });
    await signIn(editorName, editorPassword, editorPage);
    assert.match(editorPage.url(), /\/cms\/web\/index\.asp$/);
    await editorPage.waitForSelector('#menu:not([hidden])');
    // Each entry's label, without a count beside it (the unread badge of 消息).
    const menu = await editorPage.$$eval('#menu a', (as) => as.map((a) => a.firstChild.textContent));
    for (const superOnly of ['首页设置', '系统设置', '列表条件', '管理员', '日志', '文件', '远程发布', '发布']) {
      assert.ok(!menu.includes(superOnly), superOnly + ' is in the menu: ' + menu.join(' '));
    }
    for (const own of ['管理首页', '我的文章', '消息', '我的帐号', '退出']) assert.ok(menu.includes(own), own);
    assert.strictEqual(await editorPage.locator('#addTopChannel').count(), 0);
    assert.match(await editorPage.textContent('#who'), /editor-role（内容录入员）/);
    // The tree opens the article list of the editor's channel; the others are names only.
    const link = editorPage.locator(`#tree li[data-id="${roleID}"] > a`);
    await link.waitFor();
    assert.match(await link.getAttribute('href'), new RegExp('article/list\\.asp\\?arrBefore14=' + roleID));
    const others = await editorPage.$$eval('#tree li[data-id]:not([data-id="0"]) > :first-child',
      (ns) => ns.filter((n) => n.tagName === 'A').length);
    assert.strictEqual(others, 1, 'only the editor\'s channel is a link');
    await shot('32-editor-shell', editorPage);
  });

  await step('the editor reaches the list, adds an article; Enter never submits, leaving asks first', async () => {
    const frame = () => editorPage.frame({ name: 'main' });
    const frameAt = (re) => editorPage.waitForFunction((r) => {
      const w = document.querySelector('iframe[name=main]').contentWindow;
      return new RegExp(r).test(w.location.href) && w.document.readyState === 'complete';
    }, re.source);
    await editorPage.click(`#tree li[data-id="${roleID}"] > a`);
    await frameAt(/article\/list\.asp/);
    let f = frame();
    await f.waitForSelector('#addArticle');
    // Only what content entry may run: no channel page, no publishing or deleting.
    for (const absent of ['#channelPage', '#deleteSelected', '#publishSelected', '#deleteChannelArticles']) {
      assert.strictEqual(await f.locator(absent).count(), 0, absent);
    }
    await f.click('#addArticle');
    await frameAt(/article\/edit\.asp/);
    f = frame();
    await f.click('#sourceView');
    await f.waitForSelector('#Content1');
    await f.waitForFunction(() => document.getElementById('Swidth').value !== '');
    const width = sql('select BreviaryWidth from SystemConfig')[0][0];
    assert.strictEqual(await f.inputValue('#Swidth'), width);
    await f.fill('#Title', '编辑的文章');
    await f.press('#Title', 'Enter');
    await f.fill('#Author', '编辑');
    await f.press('#Author', 'Enter');
    await editorPage.waitForTimeout(300);
    assert.strictEqual(sql('select count(*) from Article where Title = ?', '编辑的文章')[0][0], '0',
                       'Enter submitted the article');
    assert.strictEqual(await f.isVisible('#progress'), false);

    // Leaving by the menu asks; "no" keeps the page and what was typed.
    editorAnswer = false;
    editorDialogs.length = 0;
    await editorPage.click('#menu a:text("我的文章")');
    await editorPage.waitForTimeout(300);
    assert.match(editorDialogs[0] || '', /还没有保存的修改/);
    assert.match(frame().url(), /article\/edit\.asp/);
    assert.strictEqual(await frame().inputValue('#Title'), '编辑的文章');
    editorAnswer = true;

    // A picture goes in at the cursor of the page being edited, its thumbnail at the set width.
    await f.fill('#Content1', '<p>前</p><p>后</p>');
    await f.evaluate(() => {
      const t = document.getElementById('Content1');
      t.focus();
      t.selectionStart = t.selectionEnd = '<p>前</p>'.length;
    });
    await f.check('#simg');
    await f.setInputFiles('#file1', { name: 'wide.png', mimeType: 'image/png', buffer: png(480, 360) });
    await f.click('#upload');
    await f.waitForFunction(() => /已上传：/.test(document.getElementById('uploaded').textContent));
    const content = await f.inputValue('#Content1');
    const m = /^<p>前<\/p>\n<img src="([^"]+)">\n<p>后<\/p>$/.exec(content);
    assert.ok(m, content);
    assert.match(m[1], /\/s_[^/]+\.png$/);
    const thumb = file(m[1]);
    assert.ok(thumb, 'thumbnail written: ' + m[1]);
    assert.strictEqual(thumb.readUInt32BE(16), Number(width), 'thumbnail width');
    await shot('33-article-editor', editorPage);
    await f.click('#save');
    await f.waitForSelector('#backURL');
    const [[channel, inserter]] = sql('select ChannelID, InsertManID from Article where Title = ?', '编辑的文章');
    assert.strictEqual(channel, roleID);
    assert.strictEqual(inserter, sql('select AdminID from Admin where AdminName = ?', editorName)[0][0]);
  });

  await step('the article list keeps its filter through edit and back', async () => {
    const frame = () => editorPage.frame({ name: 'main' });
    const frameAt = (re) => editorPage.waitForFunction((r) => {
      const w = document.querySelector('iframe[name=main]').contentWindow;
      return new RegExp(r).test(w.location.href) && w.document.readyState === 'complete';
    }, re.source);
    await editorPage.evaluate((a) => { document.querySelector('iframe[name=main]').src = a; },
                              listAddress(roleID) + '&_charset_=UTF-8&arrBefore0=like&arrAfter0=' + encodeURIComponent('编辑的文章'));
    await frameAt(/arrAfter0=/);
    await frame().click('#articles a.edit');
    await frameAt(/article\/edit\.asp\?ArticleID=/);
    await frame().waitForFunction(() => document.getElementById('Title').value !== '');
    await frame().click('#back');
    await frameAt(/article\/list\.asp\?.*arrAfter0=/);
    assert.strictEqual(await frame().inputValue('#filterForm input[name=arrAfter0]'), '编辑的文章');
  });

  await step('a session that ends lands on the sign-in page and comes back after signing in', async () => {
    await editorPage.evaluate((a) => { document.querySelector('iframe[name=main]').src = a; },
                              listAddress(roleID));
    await editorPage.waitForFunction(() => /article\/list\.asp/.test(
      document.querySelector('iframe[name=main]').contentWindow.location.href));
    await editor.clearCookies();  // the server no longer knows the session
    await editorPage.click('#menu a:text("我的文章")');
    await editorPage.waitForURL(/\/cms\/default\.asp\?from=/);
    assert.ok(await editorPage.isVisible('#ended'));
    await shot('34-session-ended', editorPage);
    await editorPage.waitForFunction(() => /^[0-9a-z]{5}$/.test(document.getElementById('code').textContent));
    await editorPage.fill('#AdminName', editorName);
    await editorPage.fill('#Password', editorPassword);
    await editorPage.fill('#verifycode', await editorPage.textContent('#code'));
    await Promise.all([editorPage.waitForNavigation(), editorPage.click('input[type=submit]')]);
    assert.match(editorPage.url(), /\/cms\/web\/index\.asp$/);
    await editorPage.waitForFunction(() => /myArticle\/list\.asp/.test(
      document.querySelector('iframe[name=main]').contentWindow.location.href));
  });

  await step('after 退出 the pages, the lists and the channel tree are refused', async () => {
    await editorPage.click('#signOut');
    await editorPage.waitForURL(/\/cms\/default\.asp/);
    const tree = await editorPage.request.get(base + '/cms/call/XMLChannel.ListXML');
    assert.strictEqual(tree.status(), 403);
    assert.doesNotMatch(await tree.text(), /选择测试/);
    for (const address of ['/cms/web/index.asp', listAddress(roleID), '/cms/xml/private/myArticle/list.asp']) {
      const r = await editorPage.request.get(base + address, { maxRedirects: 0 });
      assert.strictEqual(r.status(), 302, address);
      assert.match(r.headers().location, /^\/cms\/default\.asp\?from=/, address);
    }
    await editorPage.goto(base + '/cms/web/index.asp');
    assert.match(editorPage.url(), /\/cms\/default\.asp\?from=/);
    assert.strictEqual(await editorPage.locator('#tree').count(), 0);
    await editor.close();
  });
});
