// Running a site from the browser as its owner would: the first screen, collection rules made,
// tested and run against a small foreign site served from this test on a loopback port, messages
// sent by name, read and answered, accounts and memberships with their refusals. After each
// action the database (and the files) are read to see what changed.
//
//   TAVRO_BIN=build/tavro node tests/browser/site-run.test.js        (SQLite)
//   TAVRO_TEST_DB=pg TAVRO_TEST_PG='host=... port=...' node ...      (PostgreSQL)

'use strict';
const h = require('./harness');
const { assert, step } = h;
const fs = require('fs');
const http = require('http');
const path = require('path');
const { spawn } = require('child_process');

// A one-pixel PNG: the picture of the foreign article.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==',
  'base64');

// The foreign site: a list page with two articles, one of two pages, with a picture.
function fixturePages(origin) {
  const page = (title, body) =>
    `<html><head><meta charset="utf-8"><title>${title}</title></head><body>${body}</body></html>`;
  return {
    '/news/list.html': page('新闻', '<div>导航</div><ul id="news"><li><a href="a1.html">春天的消息</a></li>' +
      '<li><a href="a2.html">夏天的消息</a></li></ul><div>页脚</div>'),
    '/news/a1.html': page('春天', '<h1>春天的消息</h1><span class="time">2026-03-01</span>' +
      '<span class="author">记者甲</span><div id="body"><p>春天来了。<img src="/pics/spring.png"></p></div>' +
      '<div class="pages"><a href="a1_2.html">下一页</a></div>'),
    '/news/a1_2.html': page('春天 2', '<h1>春天的消息</h1><div id="body"><p>第二页。</p></div>'),
    '/news/a2.html': page('夏天', '<h1>夏天的消息</h1><span class="time">2026-06-01</span>' +
      '<div id="body"><p>夏天到了。</p></div>'),
    '/pics/spring.png': PNG,
    origin,
  };
}

function startFixture() {
  return new Promise((resolve) => {
    const hits = {};
    let pages = {};
    const server = http.createServer((req, res) => {
      const p = req.url.split('?')[0];
      hits[p] = (hits[p] || 0) + 1;
      const body = pages[p];
      if (!body || p === 'origin') {
        res.writeHead(404);
        res.end('missing');
        return;
      }
      res.writeHead(200, { 'Content-Type': Buffer.isBuffer(body) ? 'image/png' : 'text/html; charset=utf-8' });
      res.end(body);
    });
    server.listen(0, '127.0.0.1', () => {
      const origin = `http://127.0.0.1:${server.address().port}`;
      pages = fixturePages(origin);
      resolve({ origin, hits, close: () => new Promise((r) => server.close(r)) });
    });
  });
}

const one = (rows) => (rows.length ? rows[0][0] : '');
const count = (sql, text, ...params) => Number(one(sql(text, ...params)));

// The figures of the first screen, read from the page.
async function homeFigures(f) {
  const text = async (sel) => (await f.textContent(sel)).trim();
  return {
    published: Number(await text('#published')), generated: Number(await text('#generated')),
    draft: Number(await text('#draft')), total: Number(await text('#total')),
    unread: Number(await text('#unreadCount')),
    publish: (await text('#lastPublish')),
  };
}

// What the database says the first screen of `adminID` should show.
function expectedFigures(sql, adminID) {
  return {
    published: count(sql, 'select count(*) from Article where IsRelease <> 0'),
    generated: count(sql, "select count(*) from Article where IsRelease = 0 and ArticlePath is not null and ArticlePath <> ''"),
    draft: count(sql, "select count(*) from Article where IsRelease = 0 and (ArticlePath is null or ArticlePath = '')"),
    total: count(sql, 'select count(*) from Article'),
    unread: count(sql, 'select count(*) from Message where MessageHoldID = ? and MessageReceiveID = MessageHoldID and MessageState = 0', adminID),
  };
}

// A screenshot of one page at the two widths looked at: a desktop and a phone.
async function shotWidths(ctx, name, url, p) {
  for (const width of [1366, 390]) {
    await p.setViewportSize({ width, height: width === 390 ? 844 : 900 });
    await p.goto(ctx.base + url);
    await p.waitForLoadState('networkidle');
    await ctx.shot(`${name}-${width}`, p);
  }
  await p.setViewportSize({ width: 1366, height: 900 });
}

// Signs in on a page of any server of the site.
async function signInAt(p, base, name, password) {
  await p.goto(base + '/cms/');
  await p.waitForFunction(() => /^[0-9a-z]{5}$/.test(document.getElementById('code').textContent));
  await p.fill('#AdminName', name);
  await p.fill('#Password', password);
  await p.fill('#verifycode', await p.textContent('#code'));
  await Promise.all([p.waitForNavigation(), p.click('input[type=submit]')]);
  assert.match(p.url(), /\/cms\/web\/index\.asp$/, 'signed in as ' + name);
}

// The rule form filled for the fixture site.
async function fillRule(f, fixture, siteName) {
  await f.fill('#SiteName', siteName);
  await f.fill('#SiteUrl', fixture.origin + '/');
  await f.fill('#PickUrl', fixture.origin + '/news/list.html');
  await f.waitForSelector('#ChannelID option', { state: 'attached' });
  await f.fill('#IndexStart', '<ul id="news">');
  await f.fill('#IndexEnd', '</ul>');
  await f.fill('#ItemStart', '<a href="');
  await f.fill('#ItemEnd', '">');
  await f.fill('#TitleStart', '<h1>');
  await f.fill('#TitleEnd', '</h1>');
  await f.fill('#TimeStart', '<span class="time">');
  await f.fill('#TimeEnd', '</span>');
  await f.fill('#AuthorStart', '<span class="author">');
  await f.fill('#AuthorEnd', '</span>');
  await f.fill('#ContentStart', '<div id="body">');
  await f.fill('#ContentEnd', '</div>');
  await f.fill('#NextUrlStart', '<div class="pages"><a href="');
  await f.fill('#NextUrlEnd', '">下一页');
  // A literal marker with a regular-expression end: the flag is stored.
  await f.check('input[data-flag="TitleEndIsRegExp"]');
  await f.fill('#TitleEnd', '</h1\\s*>');
}

async function progressText(f) {
  return (await f.textContent('#progress')) || '';
}

async function waitProgress(f, pattern) {
  await f.waitForFunction((re) => new RegExp(re).test(document.getElementById('progress').textContent),
                          pattern.source, { timeout: 30000 });
}

h.main('site-run', async (ctx) => {
  const { base, page, sql, file, mainLoaded, signIn, site, engine } = ctx;
  const fixture = await startFixture();
  const extraServers = [];
  try {
    const adminID = Number(one(sql("select AdminID from Admin where AdminName = 'admin'")));
    let f;

    await step('the first screen shows the site as the database has it', async () => {
      // A publishing run and a backup in the log, so the screen has something to show.
      sql("insert into Log (AdminID, LogOpr, Description, LogTime) values (?, '发布站点首页', '成功发布', '2026-01-02 03:04:05')", adminID);
      sql("insert into Log (AdminID, LogOpr, Description, LogTime) values (?, '数据备份', '成功备份', '2026-01-01 00:00:00')", adminID);
      await signIn();
      f = await mainLoaded(/home\.asp/);
      const shown = await homeFigures(f);
      const expected = expectedFigures(sql, adminID);
      for (const key of Object.keys(expected)) assert.strictEqual(shown[key], expected[key], key);
      assert.ok(expected.total > 0, 'the demo site has articles');
      const last = one(sql("select LogOpr from Log where LogOpr like '发布%' order by LogTime desc, LogID desc"));
      assert.ok(shown.publish.includes(last), JSON.stringify([shown.publish, last]));
      assert.ok((await f.textContent('#lastBackup')).includes('2026-01-01 00:00:00'));
      const mine = count(sql, 'select count(*) from Article where InsertManID = ?', adminID);
      const rows = await f.locator('table#mine tr').count();
      assert.strictEqual(rows === 0 ? 0 : rows - 1, Math.min(mine, 5));
    });

    await step('a collection rule is made in the form and stored with every field', async () => {
      await page.click('#menu a[href*="/cms/xml/pick/list.asp"]');
      f = await mainLoaded(/pick\/list\.asp/);
      await f.click('#addRule');
      f = await mainLoaded(/pick\/edit\.asp/);
      await fillRule(f, fixture, '春夏网');
      await f.click('#saveRule');
      f = await mainLoaded(/pick\/list\.asp/);
      const rows = sql("select PickID, SiteUrl, PickUrl, TitleEnd, TitleEndIsRegExp, TitleStartIsRegExp, NextUrlEnd, ChannelID from PickList where SiteName = '春夏网'");
      assert.strictEqual(rows.length, 1);
      const [, siteUrl, pickUrl, titleEnd, titleEndRe, titleStartRe, nextEnd, channel] = rows[0];
      assert.strictEqual(siteUrl, fixture.origin + '/');
      assert.strictEqual(pickUrl, fixture.origin + '/news/list.html');
      assert.strictEqual(titleEnd, '</h1\\s*>');
      assert.strictEqual(Number(titleEndRe), 1);
      assert.strictEqual(Number(titleStartRe), 0);
      assert.strictEqual(nextEnd, '">下一页');
      assert.ok(Number(channel) > 0);
      // The site name links to the site's address.
      assert.strictEqual(await f.getAttribute(`tr:has-text("春夏网") a.site`, 'href'), fixture.origin + '/');
    });

    const pickID = one(sql("select PickID from PickList where SiteName = '春夏网'"));

    await step('this machine is refused by the private-address rule, and the page says why', async () => {
      f = await (async () => {
        await page.evaluate((id) => { document.querySelector('iframe[name=main]').src = '/cms/web/pick/edit.asp?PickID=' + id; }, pickID);
        return mainLoaded(/pick\/edit\.asp\?PickID=/);
      })();
      await f.waitForFunction(() => document.getElementById('PickUrl').value !== '');
      await f.click('button[data-step="1"]');
      await waitProgress(f, /不允许访问本机或内网地址/);
      assert.strictEqual(fixture.hits['/news/list.html'] || 0, 0);

      await page.click('#menu a[href*="/cms/xml/pick/list.asp"]');
      f = await mainLoaded(/pick\/list\.asp/);
      const before = count(sql, 'select count(*) from Article');
      await f.check(`input[name=Pick][value="${pickID}"]`);
      await f.click('#runPick');
      await f.waitForSelector('#backURL', { timeout: 30000 });
      const text = await progressText(f);
      assert.match(text, /列表页读取失败：不允许访问本机或内网地址（127\.0\.0\.1）/);
      assert.match(text, /被采集连接已经更改/);
      assert.strictEqual(await f.textContent('#backURL'), '完成，返回');
      assert.strictEqual(count(sql, 'select count(*) from Article'), before);
      assert.strictEqual(fixture.hits['/news/list.html'] || 0, 0);
    });

    // ---- messages and accounts ----

    await step('an account is added; the same name in another letter case and a short password are refused', async () => {
      await page.click('#menu a[href*="/cms/xml/system/admin/list.asp"]');
      f = await mainLoaded(/system\/admin\/list\.asp/);
      const add = async (name, password, confirm = password) => {
        await f.fill('#AdminName', name);
        await f.fill('#Password', password);
        await f.fill('#ConfirmPassword', confirm);
        await f.click('#addAdmin');
      };
      await add('lina', 'Lina-2026!');
      f = await mainLoaded(/system\/admin\/list\.asp/);
      assert.strictEqual(count(sql, "select count(*) from Admin where AdminName = 'lina'"), 1);

      await add('LINA', 'Other-2026!');
      await waitProgress(f, /用户名已存在：LINA/);
      await add('Lina', 'Other-2026!');
      await waitProgress(f, /用户名已存在：Lina/);
      assert.strictEqual(count(sql, "select count(*) from Admin where lower(AdminName) = 'lina'"), 1);

      await add('wu', 'short');
      await waitProgress(f, /密码长度不能少于8个字符/);
      await add('wu', 'Long-enough-1', 'Long-enough-2');
      await waitProgress(f, /两次输入的密码不一致/);
      assert.strictEqual(count(sql, "select count(*) from Admin where AdminName = 'wu'"), 0);
    });

    await step('a team lists its members by name and refuses the same member twice', async () => {
      await page.evaluate(() => { document.querySelector('iframe[name=main]').src = '/cms/xml/system/team/list.asp?xslPath=/cms/xsl/system/team/list.xsl'; });
      f = await mainLoaded(/team\/list\.asp/);
      await f.fill('input[name=teamName]', '编辑部');
      await f.click('form[action$="ActionSystemTeam.Insert"] button[type=submit]');
      f = await mainLoaded(/team\/list\.asp/);
      const teamID = one(sql("select TeamID from Team where TeamName = '编辑部'"));
      const linaID = one(sql("select AdminID from Admin where AdminName = 'lina'"));
      await page.evaluate((id) => { document.querySelector('iframe[name=main]').src = '/cms/web/system/team/ATR/view.asp?teamID=' + id; }, teamID);
      f = await mainLoaded(/team\/ATR\/view\.asp/);
      await f.waitForSelector(`#AdminID option[value="${linaID}"]`, { state: 'attached' });
      await f.selectOption('#AdminID', linaID);
      await f.click('#join');
      f = await mainLoaded(/team\/ATR\/view\.asp/);
      await f.waitForSelector(`#members tr[data-admin="${linaID}"]`);
      assert.strictEqual((await f.textContent(`#members tr[data-admin="${linaID}"] .name`)).trim(), 'lina');
      // The name comes by a request of its own.
      await f.waitForFunction(() => document.getElementById('teamName').textContent.trim() !== '');
      assert.strictEqual((await f.textContent('#teamName')).trim(), '编辑部');
      await f.waitForSelector(`#AdminID option[value="${linaID}"]`, { state: 'attached' });
      await f.selectOption('#AdminID', linaID);
      await f.click('#join');
      await waitProgress(f, /该用户已在此组中/);
      assert.strictEqual(count(sql, 'select count(*) from AdminTeamR where AdminID = ? and TeamID = ?', Number(linaID), Number(teamID)), 1);
    });

    await step('a message is sent to an account chosen by name', async () => {
      await page.click('#menu a[href*="/cms/xml/other/message/list.asp"]');
      f = await mainLoaded(/message\/list\.asp/);
      const linaID = one(sql("select AdminID from Admin where AdminName = 'lina'"));
      await f.waitForSelector(`#receivers input.receiver[value="${linaID}"]`);
      await f.check(`#receivers label:has-text("lina") input`);
      await f.fill('#MessageTitle', '周会通知');
      await f.fill('#MessageContent', '下午三点开会。');
      await f.click('#sendMessage');
      f = await mainLoaded(/other\/msg\.asp/);
      assert.strictEqual(await f.textContent('#message'), '消息发送成功');
      const rows = sql("select MessageHoldID, MessageSendID, MessageReceiveID, MessageState from Message where MessageTitle = '周会通知' order by MessageID");
      assert.deepStrictEqual(rows.map((r) => r.map(Number)),
                             [[Number(linaID), adminID, Number(linaID), 0], [adminID, adminID, Number(linaID), 0]]);
    });

    await step('the receiver sees the unread count, opens the message (read) and replies', async () => {
      const other = await ctx.newContext();
      const p = await other.newPage();
      await signInAt(p, base, 'lina', 'Lina-2026!');
      await p.waitForSelector('#unread:not([hidden])');
      assert.strictEqual((await p.textContent('#unread')).trim(), '1');
      await p.click('#messagesLink');
      await p.waitForFunction(() => {
        const fr = document.querySelector('iframe[name=main]');
        return /message\/list\.asp/.test(fr.contentWindow.location.href) && fr.contentDocument.querySelector('#messages');
      });
      let g = p.frame({ name: 'main' });
      const linaID = Number(one(sql("select AdminID from Admin where AdminName = 'lina'")));
      const copy = one(sql("select MessageID from Message where MessageTitle = '周会通知' and MessageHoldID = ?", linaID));
      await g.click(`tr[data-id="${copy}"] summary`);
      await g.waitForFunction((id) => document.querySelector(`tr[data-id="${id}"] .state`).textContent === '已读', copy);
      assert.strictEqual(count(sql, 'select MessageState from Message where MessageID = ?', Number(copy)), 1);
      // The sender's copy stays as it was.
      assert.strictEqual(count(sql, "select MessageState from Message where MessageTitle = '周会通知' and MessageHoldID = ?", adminID), 0);
      await p.waitForSelector('#unread[hidden]', { state: 'attached' });
      await ctx.shot('messages-read', p);

      await g.click(`tr[data-id="${copy}"] button.reply`);
      assert.strictEqual(await g.inputValue('#MessageTitle'), '回复：周会通知');
      const checked = await g.$$eval('#receivers input.receiver:checked', (boxes) => boxes.map((b) => b.value));
      assert.deepStrictEqual(checked, [String(adminID)]);
      await g.fill('#MessageContent', '收到，准时参加。');
      await g.click('#sendMessage');
      await p.waitForFunction(() => /other\/msg\.asp/.test(document.querySelector('iframe[name=main]').contentWindow.location.href));
      assert.deepStrictEqual(sql("select MessageSendID, MessageReceiveID, MessageContent from Message where MessageTitle = '回复：周会通知' and MessageHoldID = ?", adminID),
                             [[String(linaID), String(adminID), '收到，准时参加。']]);

      // 我的帐号: a short new password and a wrong confirmation are refused, a good one is said so.
      const before = one(sql("select Password from Admin where AdminName = 'lina'"));
      await p.click('#menu a[href="/cms/web/private/account/view.asp"]');
      await p.waitForFunction(() => /account\/view\.asp/.test(document.querySelector('iframe[name=main]').contentWindow.location.href) &&
        document.querySelector('iframe[name=main]').contentDocument.querySelector('#passwordForm'));
      g = p.frame({ name: 'main' });
      const change = async (oldPw, newPw, confirmPw) => {
        await g.fill('#oldPassword', oldPw);
        await g.fill('#newPassword', newPw);
        await g.fill('#confirmPassword', confirmPw);
        await g.click('#changePassword');
      };
      await change('Lina-2026!', 'short', 'short');
      await waitProgress(g, /密码长度不能少于8个字符/);
      await change('Lina-2026!', 'Lina-2027!', 'Lina-2028!');
      await waitProgress(g, /两次输入的密码不一致/);
      assert.strictEqual(one(sql("select Password from Admin where AdminName = 'lina'")), before);
      await change('Lina-2026!', 'Lina-2027!', 'Lina-2027!');
      await waitProgress(g, /密码修改成功/);
      assert.notStrictEqual(one(sql("select Password from Admin where AdminName = 'lina'")), before);
      assert.strictEqual(count(sql, "select count(*) from Log where LogOpr = '修改密码' and AdminID = ?", linaID), 1);
      await ctx.shot('account-changed', p);
    });

    await step('the first screen counts the reply as unread, as the database does', async () => {
      await page.click('#menu a[href="/cms/web/home.asp"]');
      f = await mainLoaded(/home\.asp/);
      const shown = await homeFigures(f);
      const expected = expectedFigures(sql, adminID);
      assert.strictEqual(expected.unread, 1);
      for (const key of Object.keys(expected)) assert.strictEqual(shown[key], expected[key], key);
      await page.evaluate(() => window.refreshUnread());
      await page.waitForFunction(() => document.getElementById('unread').textContent === '1');
    });

    // ---- collection allowed to reach this machine: a second server of the site ----

    await step('with loopback allowed, the tester shows each step and a run stores the articles', async () => {
      fs.appendFileSync(path.join(site, 'data', 'host.conf'), '\nallowprivatefetch=1\n');
      const port = await h.freePort();
      const base2 = `http://127.0.0.1:${port}`;
      const server = spawn(h.tavro, ['serve', '--site', site, '--listen', `127.0.0.1:${port}`],
                           { stdio: ['ignore', 'ignore', 'inherit'] });
      extraServers.push(server);
      await h.waitForServer(base2);
      const other = await ctx.newContext();
      const p = await other.newPage();
      await signInAt(p, base2, 'admin', ctx.password);
      await p.goto(base2 + '/cms/web/pick/edit.asp?PickID=' + pickID);
      await p.waitForFunction(() => document.getElementById('PickUrl').value !== '');

      await p.click('button[data-step="1"]');
      await waitProgress(p, /夏天的消息/);
      assert.match(await progressText(p), /春天的消息/);

      await p.click('button[data-step="2"]');
      await p.waitForFunction(() => document.querySelectorAll('#progress .info a').length >= 2);
      const links = await p.$$eval('#progress .info a', (as) => as.map((a) => a.textContent));
      assert.deepStrictEqual(links, [fixture.origin + '/news/a1.html', fixture.origin + '/news/a2.html']);

      await p.fill('input[name=TestNum]', '1');
      await p.click('button[data-step="3"]');
      await waitProgress(p, /图片：/);
      const shown = await progressText(p);
      assert.match(shown, /标题：春天的消息/);
      assert.match(shown, /内容：春天来了。.*第二页。/s);
      assert.ok(shown.includes(fixture.origin + '/pics/spring.png'), shown);
      assert.ok(!shown.includes('夏天的消息'), 'TestNum 1 shows one article');
      assert.strictEqual(count(sql, "select count(*) from Article where SourcePath like ?", fixture.origin + '%'), 0);
      await ctx.shot('pick-tested', p);

      // The run, with the pictures saved on this site.
      await p.goto(base2 + '/cms/xml/pick/list.asp?xslPath=/cms/xsl/pick/list.xsl');
      await p.check(`input[name=Pick][value="${pickID}"]`);
      await p.fill('input[name=PickNum]', '5');
      await p.check('input[name=IsSaveImage]');
      await p.click('#runPick');
      await p.waitForSelector('#backURL', { timeout: 60000 });
      const log = await progressText(p);
      assert.match(log, /开始采集/);
      assert.match(log, /采集完毕/);
      assert.strictEqual(await p.textContent('#backURL'), '完成，返回');
      const stored = sql('select Title, Author, SourcePath, Content, UploadPath from Article where SourcePath like ? order by ArticleID', fixture.origin + '%');
      assert.deepStrictEqual(stored.map((r) => r[0]), ['春天的消息', '夏天的消息']);
      assert.strictEqual(stored[0][1], '记者甲');
      assert.strictEqual(stored[0][2], fixture.origin + '/news/a1.html');
      assert.match(stored[0][3], /春天来了。[\s\S]*<!--Tavro:Split \/-->[\s\S]*第二页。/);
      const picture = /src="([^"]+\.png)"/.exec(stored[0][3]);
      assert.ok(picture && picture[1].startsWith(stored[0][4] + '/'), stored[0][3]);
      assert.deepStrictEqual(file(picture[1]), PNG);
      assert.strictEqual(count(sql, "select count(*) from Log where LogOpr = '采集信息' and Description = ?", '编号集合：' + pickID), 2);
      await p.click('#backURL');
      await p.waitForURL(/pick\/list\.asp/);
    });

    await step('screenshots of each page at 1366 and 390 pixels', async () => {
      const p = await ctx.context.newPage();
      const linaID = one(sql("select AdminID from Admin where AdminName = 'lina'"));
      const teamID = one(sql("select TeamID from Team where TeamName = '编辑部'"));
      const pages = [
        ['home', '/cms/web/home.asp'],
        ['pick-list', '/cms/xml/pick/list.asp?xslPath=/cms/xsl/pick/list.xsl'],
        ['pick-edit', '/cms/web/pick/edit.asp?PickID=' + pickID],
        ['messages', '/cms/xml/other/message/list.asp?IsSend=0&xslPath=/cms/xsl/other/message/list.xsl'],
        ['admins', '/cms/xml/system/admin/list.asp?xslPath=/cms/xsl/system/admin/list.xsl'],
        ['admin-teams', '/cms/web/system/admin/ATR/view.asp?AdminID=' + linaID],
        ['team-members', '/cms/web/system/team/ATR/view.asp?teamID=' + teamID],
        ['account', '/cms/web/private/account/view.asp'],
        ['config', '/cms/web/system/config/view.asp'],
        ['shell', '/cms/web/index.asp'],
      ];
      for (const [name, url] of pages) await shotWidths(ctx, name, url, p);
      // Nothing of these pages runs wider than a phone.
      await p.setViewportSize({ width: 390, height: 844 });
      for (const [name, url] of pages.filter(([n]) => n !== 'shell' && n !== 'config' && n !== 'admins')) {
        await p.goto(base + url);
        await p.waitForLoadState('networkidle');
        const wide = await p.evaluate(() => document.documentElement.scrollWidth);
        assert.ok(wide <= 390, `${name} is ${wide} px wide at 390`);
      }
      await p.close();
      assert.strictEqual(engine, h.engine);
    });
  } finally {
    for (const s of extraServers) {
      s.kill('SIGTERM');
      await new Promise((r) => (s.exitCode !== null ? r() : s.once('exit', r)));
    }
    await fixture.close();
  }
});
