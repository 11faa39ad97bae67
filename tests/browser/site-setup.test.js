// Setting up and running a site from the browser, as its owner would: a template written in the
// editor, checked by preview and used by a channel's publishing; a saved list condition and the
// articles it selects; an FTP file-sync list run against a real FTP server; a backup made,
// listed, downloaded, restored and deleted, and the log exported. After each action the test
// reads the database and the files.
//
//   TAVRO_BIN=build/tavro TAVRO_SOURCE_DIR=. node tests/browser/site-setup.test.js

'use strict';
const { spawn } = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const h = require('./harness');
const { assert, step } = h;

const gbk = new TextDecoder('gbk');

// pyftpdlib on a loopback port, serving a folder of its own.
async function startFtp() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tavro-ftp-'));
  const port = await h.freePort();
  const proc = spawn('/usr/bin/python3', ['-m', 'pyftpdlib', '-p', String(port), '-i', '127.0.0.1',
                                         '-d', dir, '-w', '-u', 'mirror', '-P', 'ftp-secret-9'],
                     { stdio: 'ignore' });
  for (let i = 0; i < 100; i++) {
    const open = await new Promise((resolve) => {
      const s = net.connect(port, '127.0.0.1', () => { s.end(); resolve(true); });
      s.on('error', () => resolve(false));
    });
    if (open) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  return { dir, port, proc };
}

h.main('site-setup', async (ctx) => {
  const { page, base, sql, file, engine } = ctx;
  const cleanups = [];
  // Opens an address in the shell's frame and waits for it.
  const open = async (address, pattern) => {
    await page.evaluate((a) => { document.querySelector('iframe[name=main]').src = a; }, address);
    return ctx.mainLoaded(pattern);
  };
  // The page on its own at desktop and phone width.
  const shots = async (name, address) => {
    for (const [width, height] of [[1366, 900], [390, 844]]) {
      const p = await ctx.context.newPage();
      await p.setViewportSize({ width, height });
      await p.goto(base + address);
      await p.waitForLoadState('networkidle');
      await ctx.shot(name + '-' + width, p);
      await p.close();
    }
  };
  const lastLog = () => sql('select LogOpr, Description from Log order by LogID desc')[0];

  try {
    await step('sign in', async () => {
      await ctx.signIn();
      await ctx.mainLoaded(/home\.asp/);
    });

    const templateText =
      '<html><head><meta charset="gb2312"><title>自建频道页</title></head><body>\n' +
      '<h1 class="own"><!--tavro:ChannelField FieldName=\'ChannelName\'/--></h1>\n' +
      '<ul><!--tavro:List Number=\'5\'--><li class="own-item"><!--tavro:ContentField ' +
      'FieldName=\'title\'/--></li><!--/tavro:List--></ul>\n</body></html>';

    await step('templates: the list, then a new template written in the editor', async () => {
      await page.click('#menu a[href="/cms/xml/template/list.asp"]');
      let f = await ctx.mainLoaded(/template\/list\.asp/);
      const names = await f.$$eval('#templateList tr[data-name]', (rows) => rows.map((r) => r.dataset.name));
      assert.deepStrictEqual(names, fs.readdirSync(path.join(ctx.site, 'templates')).sort());
      await f.click('#newTemplate');
      f = await ctx.mainLoaded(/template\/edit\.asp/);
      await f.waitForFunction(() => document.getElementById('Content').dataset.loaded === '1');
      await f.fill('#FileName', 'own-channel.html');
      // A block left open is found before anything is written, with its line and column.
      await f.fill('#Content', '<html>\n<body>\n  <!--tavro:List Number=\'5\'--><li>x</li>\n</body>');
      await f.click('#save');
      await f.waitForSelector('#findings li');
      const finding = await f.textContent('#findings li');
      assert.match(finding, /^第 3 行第 3 列：/);
      assert.strictEqual(file('/templates/own-channel.html'), null);
      assert.ok(await f.isVisible('#ignoreLabel'));
      await f.click('#findings li a');
      assert.strictEqual(await f.textContent('#cursor'), '第 3 行，第 3 列');
      await ctx.shot('template-findings');
      await f.fill('#Content', templateText);
      assert.strictEqual(await f.textContent('#gutter'), '1\n2\n3\n4');
      await f.click('#save');
      await f.waitForSelector('#saved');
      const bytes = file('/templates/own-channel.html');
      assert.ok(bytes, 'the template file is written');
      assert.strictEqual(gbk.decode(bytes), templateText);
      assert.ok(bytes.includes(Buffer.from([0xd7, 0xd4])), 'saved in GB2312 (自 is D7 D4)');
      assert.deepStrictEqual(lastLog(), ['新增模板', '文件：/templates/own-channel.html']);
      assert.strictEqual(await f.getAttribute('#FileName', 'readonly'), '');
    });

    await step('templates: preview from real content writes no file', async () => {
      const f = ctx.main();
      const before = file('/tech/index.html');
      await f.selectOption('#PreviewChannel', '2');
      await f.click('#preview');
      await f.waitForFunction(() => /own-item/.test(document.getElementById('previewFrame').srcdoc));
      const shown = await f.$eval('#previewFrame', (fr) => fr.srcdoc);
      // Technology's list shows the articles of its sub-channels.
      const titles = sql("select Title from Article where IsRelease <> 0 and (ChannelID = 2 or ','||" +
                         "AncestorIDs||',' like '%,2,%')".replace('AncestorIDs', '(select AncestorIDs from Channel c where c.ChannelID = Article.ChannelID)'));
      assert.ok(shown.includes('<h1 class="own">' + sql('select ChannelName from Channel where ChannelID = 2')[0][0] + '</h1>'), shown);
      assert.ok(titles.some(([t]) => shown.includes(t)), 'an article of the channel is listed');
      assert.deepStrictEqual(file('/tech/index.html'), before);
      assert.strictEqual(await f.getAttribute('#previewFrame', 'sandbox'), '');
      await ctx.shot('template-edit');
    });

    await step('templates: rename and delete from the list', async () => {
      fs.writeFileSync(path.join(ctx.site, 'templates', 'spare.html'), 'x');
      let f = await open('/cms/xml/template/list.asp', /template\/list\.asp/);
      page.once('dialog', () => {});  // the harness answers: prompt gets the default
      await page.evaluate(() => {
        const w = document.querySelector('iframe[name=main]').contentWindow;
        w.prompt = () => 'spare2.html';
      });
      await f.click('tr[data-name="spare.html"] button.rename');
      f = await ctx.mainLoaded(/template\/list\.asp/);
      assert.ok(file('/templates/spare2.html') && !file('/templates/spare.html'));
      await f.click('tr[data-name="spare2.html"] button.delete');
      f = await ctx.mainLoaded(/template\/list\.asp/);
      assert.strictEqual(file('/templates/spare2.html'), null);
      assert.ok(ctx.dialogs.includes('确定删除模板 /templates/spare2.html 吗？'), ctx.dialogs.join('|'));
      assert.deepStrictEqual(lastLog(), ['删除模板', '文件：/templates/spare2.html']);
      // An upload keeps the file's bytes (GB2312 text here) as they are.
      const uploaded = Buffer.concat([Buffer.from('<p>'), Buffer.from([0xc9, 0xcf, 0xb4, 0xab]),
                                      Buffer.from('</p>')]);
      await f.setInputFiles('#uploadFile', { name: 'mine.html', mimeType: 'text/html', buffer: uploaded });
      await f.fill('#uploadName', 'uploaded.html');
      await f.click('#uploadForm button[type=submit]');
      f = await ctx.mainLoaded(/template\/list\.asp/);
      assert.deepStrictEqual(file('/templates/uploaded.html'), uploaded);
      assert.ok(await f.$('tr[data-name="uploaded.html"]'));
      assert.deepStrictEqual(lastLog(), ['上传模板', '文件：/templates/uploaded.html']);
      await shots('template-list', '/cms/xml/template/list.asp');
      await shots('template-editor', '/cms/web/template/edit.asp?FileName=own-channel.html');
    });

    await step('channel form: templates from the list, a missing one warned, then publish', async () => {
      let f = await open('/cms/xml/channel/update.asp?ChannelID=2', /channel\/update\.asp/);
      await f.waitForSelector('#templateChoices option', { state: 'attached' });
      const choices = await f.$$eval('#templateChoices option', (os) => os.map((o) => o.value));
      assert.ok(choices.includes('/templates/own-channel.html'), choices.join(','));
      await f.fill('#IndexTemplate', '/templates/missing.html');
      assert.match(await f.textContent('.template-warning'), /模板文件不存在：\/templates\/missing\.html/);
      await f.fill('#IndexTemplate', '/templates/own-channel.html');
      assert.strictEqual((await f.textContent('.template-warning')).trim(), '');
      await f.click('#channelForm button[type=submit]');
      f = await ctx.mainLoaded(/channel\/view\.asp\?ChannelID=2/);
      assert.deepStrictEqual(sql('select IndexTemplate from Channel where ChannelID = 2'),
                             [['/templates/own-channel.html']]);
      await f.click('#publishIndex');
      await f.waitForFunction(() => /发布完成|完成/.test(document.getElementById('progress').textContent));
      const published = gbk.decode(file('/tech/index.html'));
      assert.ok(published.includes('<h1 class="own">'), published.slice(0, 300));
      assert.ok(published.includes('class="own-item"'));
    });

    await step('publishing with a missing template names the file', async () => {
      sql("update Channel set IndexTemplate = '/templates/gone.html' where ChannelID = 3");
      const f = await open('/cms/xml/channel/view.asp?ChannelID=3', /channel\/view\.asp\?ChannelID=3/);
      await f.click('#publishIndex');
      await f.waitForFunction(() => /gone\.html/.test(document.getElementById('progress').textContent));
      assert.match(await f.textContent('#progress'), /文件不存在！！模板文件：\/templates\/gone\.html/);
    });

    let conditionId = 0;
    await step('list conditions: a condition saved through its real fields', async () => {
      await page.click('#menu a[href="/cms/xml/other/condition/list.asp"]');
      let f = await ctx.mainLoaded(/condition\/list\.asp/);
      await f.click('#newCondition');
      f = await ctx.mainLoaded(/condition\/edit\.asp/);
      await f.waitForSelector('#standardTerms tr[data-field="ChannelID"]');
      assert.strictEqual(await f.$$eval('#standardTerms tr[data-field]', (r) => r.length), 12);
      await f.fill('#CMasterName', '软件文章');
      await f.fill('#CMasterDescription', '软件频道的文章');
      const row = '#standardTerms tr[data-field="ChannelID"]';
      await f.selectOption(row + ' select.mode', 'equal');
      await f.fill(row + ' input[name=originAfterValue10]', '6');
      await f.fill('#standardTerms tr[data-field="AddTime"] input[name=originBeforeValue7]', '2000-01-01');
      await shots('condition-edit', '/cms/web/other/condition/edit.asp');
      await f.click('#save');
      f = await ctx.mainLoaded(/condition\/list\.asp/);
      const rows = sql("select CMasterID from ConditionMaster where CMasterName = '软件文章'");
      assert.strictEqual(rows.length, 1);
      conditionId = Number(rows[0][0]);
      const terms = sql('select CGuestFieldName, CGuestBeforeValue, CGuestAfterValue, CGuestFieldType, ' +
                        'CGuestSource, CGuestSQLType from ConditionGuest where CMasterID = ? ' +
                        'order by CGuestFieldName', conditionId);
      assert.deepStrictEqual(terms, [['AddTime', '2000-01-01', '', '2', '0', 'and'],
                                     ['ChannelID', '=', '6', '3', '0', 'and']]);
    });

    await step('list conditions: the count of the selected articles, then an edit', async () => {
      let f = ctx.main();
      await f.click(`button.count[data-id="${conditionId}"]`);
      await f.waitForFunction((id) => /共/.test(document.getElementById('count' + id).textContent), conditionId);
      const all = sql('select count(*) from Article where ChannelID = 6')[0][0];
      const released = sql('select count(*) from Article where ChannelID = 6 and IsRelease <> 0')[0][0];
      assert.strictEqual(await f.textContent('#count' + conditionId), `共 ${all} 篇，已发布 ${released} 篇`);
      assert.ok(Number(all) > 0);
      await shots('condition-list', '/cms/xml/other/condition/list.asp');
      await f.click(`tr[data-id="${conditionId}"] a`);
      f = await ctx.mainLoaded(/condition\/edit\.asp\?CMasterID=/);
      const row = '#standardTerms tr[data-field="ChannelID"]';
      await f.waitForFunction((r) => document.querySelector(r + ' select.mode').value === 'equal', row);
      assert.strictEqual(await f.inputValue(row + ' input[name=originAfterValue10]'), '6');
      assert.strictEqual(await f.inputValue('#CMasterName'), '软件文章');
      await f.fill('#standardTerms tr[data-field="Title"] input[type=text]', "O'Brien");
      await f.click('#save');
      await ctx.mainLoaded(/condition\/list\.asp/);
      assert.deepStrictEqual(
        sql("select CGuestAfterValue, CGuestFieldType from ConditionGuest where CMasterID = ? and CGuestFieldName = 'Title'", conditionId),
        [["O'Brien", '1']]);
      assert.strictEqual(sql('select count(*) from ConditionGuest where CMasterID = ?', conditionId)[0][0], '3');
    });

    await step('FTP: the site, a file-sync list added, run against the FTP server', async () => {
      const ftp = await startFtp();
      cleanups.push(() => { ftp.proc.kill(); fs.rmSync(ftp.dir, { recursive: true, force: true }); });
      await page.click('#menu a[href="/cms/web/remote/ftpsite/view.asp"]');
      let f = await ctx.mainLoaded(/ftpsite\/view\.asp/);
      await f.fill('#HostName', '127.0.0.1');
      await f.fill('#Port', String(ftp.port));
      await f.fill('#Username', 'mirror');
      await f.fill('#Password', 'ftp-secret-9');
      await f.check('#IsPassive');
      await f.click('#saveFtpSite');
      await page.waitForFunction(() => true);
      for (let i = 0; i < 50 && sql('select Port from FtpSite where FtpID = 1')[0][0] !== String(ftp.port); i++) {
        await new Promise((r) => setTimeout(r, 100));
      }
      assert.deepStrictEqual(sql('select HostName, Port, Username from FtpSite where FtpID = 1'),
                             [['127.0.0.1', String(ftp.port), 'mirror']]);
      f = await open('/cms/xml/remote/ftplist/list.asp?xslPath=/cms/xsl/remote/ftplist/list.xsl', /ftplist\/list\.asp/);
      const headers = await f.$$eval('#ftpLists th', (ths) => ths.map((t) => t.textContent));
      assert.deepStrictEqual(headers.slice(1), ['编号', '名称', '本地文件夹', '远程文件夹', '上次同步', '操作']);
      await f.fill('#ListName', '科技频道');
      await f.fill('#LocalPath', '/tech/');
      await f.fill('#RemotePath', 'www/tech/');
      await f.click('#addList');
      f = await ctx.mainLoaded(/ftplist\/list\.asp/);
      const lists = sql("select ListID, LocalPath, RemotePath, ListType, UpdateTime from FtpList where ListName = '科技频道'");
      assert.strictEqual(lists.length, 1);
      const [listId, local, remote, type, updated] = lists[0];
      assert.deepStrictEqual([local, remote, type, updated], ['/tech/', 'www/tech/', '0', '']);
      await f.check(`tr[data-id="${listId}"] input.pick`);
      await f.click('#runAll');
      await f.waitForSelector('#runDone', { timeout: 60000 });
      const progress = await f.textContent('#progress');
      assert.match(progress, /列表 \[科技频道\] 更新完毕/);
      assert.ok(!progress.includes('ftp-secret-9'));
      const sent = fs.readFileSync(path.join(ftp.dir, 'www/tech/index.html'));
      assert.deepStrictEqual(sent, file('/tech/index.html'));
      assert.ok(fs.existsSync(path.join(ftp.dir, 'www/tech/software/index.html')));
      assert.notStrictEqual(sql('select UpdateTime from FtpList where ListID = ?', Number(listId))[0][0], '');
      await ctx.shot('ftplist-run');
      await shots('ftplist', '/cms/xml/remote/ftplist/list.asp?xslPath=/cms/xsl/remote/ftplist/list.xsl');
      await f.click('#backURL');
      f = await ctx.mainLoaded(/ftplist\/list\.asp/);
      await f.click(`tr[data-id="${listId}"] a`);
      f = await ctx.mainLoaded(/ftplist\/update\.asp/);
      await f.fill('#RemotePath', 'www/tech2/');
      await f.selectOption('#ListType', '1');
      await f.click('#saveList');
      f = await ctx.mainLoaded(/ftplist\/list\.asp/);
      assert.deepStrictEqual(sql('select RemotePath, ListType from FtpList where ListID = ?', Number(listId)),
                             [['www/tech2/', '1']]);
      await shots('ftplist-edit', '/cms/xml/remote/ftplist/update.asp?ListID=' + listId);
      await f.check(`tr[data-id="${listId}"] input.pick`);
      await f.click('#deleteLists');
      await ctx.mainLoaded(/ftplist\/list\.asp/);
      assert.strictEqual(sql('select count(*) from FtpList where ListID = ?', Number(listId))[0][0], '0');
    });

    await step('content-sync lists: added with a channel, edited, deleted', async () => {
      let f = await open('/cms/xml/remote/synchrolist/list.asp?xslPath=/cms/xsl/remote/synchrolist/list.xsl', /synchrolist\/list\.asp/);
      await f.waitForSelector('#ChannelID option[value="2"]', { state: 'attached' });
      await f.fill('#ListName', '科技内容');
      await f.selectOption('#ChannelID', '2');
      await f.click('#addList');
      f = await ctx.mainLoaded(/synchrolist\/list\.asp/);
      const [[id, channel]] = sql("select ListID, ChannelID from SynchroList where ListName = '科技内容'");
      assert.strictEqual(channel, '2');
      await shots('synchrolist', '/cms/xml/remote/synchrolist/list.asp?xslPath=/cms/xsl/remote/synchrolist/list.xsl');
      await f.click(`tr[data-id="${id}"] a`);
      f = await ctx.mainLoaded(/synchrolist\/update\.asp/);
      await f.waitForFunction(() => document.querySelector('#ChannelID').options.length > 1);
      assert.strictEqual(await f.inputValue('#ChannelID'), '2');
      await f.selectOption('#ChannelID', '3');
      await f.click('#saveList');
      f = await ctx.mainLoaded(/synchrolist\/list\.asp/);
      assert.strictEqual(sql('select ChannelID from SynchroList where ListID = ?', Number(id))[0][0], '3');
      // The journal run reads the chosen lists from SynchroList; About has no changes to send.
      await f.check(`tr[data-id="${id}"] input.pick`);
      await f.click('#runNew');
      await f.waitForSelector('#runDone', { timeout: 60000 });
      const progress = await f.textContent('#progress');
      assert.match(progress, /更新同步内容"科技内容"/);
      assert.match(progress, /没有可以更新！/);
      // Still empty: sql() gives no row for a single empty value.
      assert.deepStrictEqual(sql('select UpdateTime from SynchroList where ListID = ?', Number(id)), []);
      assert.deepStrictEqual(lastLog(), ['远程同步最新内容', '编号集合：' + id]);
      await f.click('#backURL');
      f = await ctx.mainLoaded(/synchrolist\/list\.asp/);
      await f.check(`tr[data-id="${id}"] input.pick`);
      await f.click('#deleteLists');
      await ctx.mainLoaded(/synchrolist\/list\.asp/);
      assert.strictEqual(sql('select count(*) from SynchroList')[0][0], '0');
    });

    await step('backups: made, listed, downloaded, restored, deleted; the log exported', async () => {
      await page.click('#menu a[href="/cms/xml/system/backup/list.asp"]');
      let f = await ctx.mainLoaded(/backup\/list\.asp/);
      if (engine === 'pg') {
        assert.ok(await f.isVisible('#serverNote'));
        assert.strictEqual(await f.$('#makeBackup'), null);
      } else {
        const name = await f.inputValue('#backupName');
        await f.click('#makeBackup');
        f = await ctx.mainLoaded(/backup\/list\.asp\?done=/);
        assert.strictEqual(await f.textContent('#result'), '备份成功');
        const made = file('/backup/' + name);
        assert.ok(made && made.length > 0);
        assert.strictEqual(await f.textContent(`tr[data-name="${name}"] td.number`), String(made.length));
        const [download] = await Promise.all([page.waitForEvent('download'),
                                              f.click(`tr[data-name="${name}"] a.download`)]);
        assert.strictEqual(download.suggestedFilename(), name);
        assert.deepStrictEqual(fs.readFileSync(await download.path()), made);
        // A change after the backup, then the restore brings the backup's state back.
        sql('delete from ConditionGuest where CMasterID = ?', conditionId);
        sql('delete from ConditionMaster where CMasterID = ?', conditionId);
        await f.click(`tr[data-name="${name}"] button.restore`);
        f = await ctx.mainLoaded(/backup\/list\.asp\?done=/);
        assert.ok(ctx.dialogs.some((d) => d.startsWith('用备份文件 /backup/' + name + ' 恢复数据库吗？')), ctx.dialogs.join('|'));
        assert.strictEqual(await f.textContent('#result'), '恢复成功');
        assert.strictEqual(sql('select count(*) from ConditionMaster where CMasterID = ?', conditionId)[0][0], '1');
        assert.deepStrictEqual(lastLog(), ['数据恢复', '成功恢复']);
        await f.click(`tr[data-name="${name}"] button.delete`);
        f = await ctx.mainLoaded(/backup\/list\.asp/);
        assert.strictEqual(file('/backup/' + name), null);
        assert.deepStrictEqual(lastLog(), ['删除备份', '文件：/backup/' + name]);
      }
      const logName = await f.inputValue('#logName');
      await f.click('#exportLog');
      f = await ctx.mainLoaded(/backup\/list\.asp\?done=/);
      assert.strictEqual(await f.textContent('#result'), '导出日志成功');
      const exported = gbk.decode(file('/backup/' + logName));
      assert.match(exported, /^1\.\[admin\],\[/);
      const [download] = await Promise.all([page.waitForEvent('download'),
                                            f.click(`tr[data-name="${logName}"] a.download`)]);
      assert.strictEqual(gbk.decode(fs.readFileSync(await download.path())), exported);
      await ctx.shot('backup-list');
      await shots('backup-list', '/cms/xml/system/backup/list.asp');
    });

    await step('list conditions: deleted from the list', async () => {
      let f = await open('/cms/xml/other/condition/list.asp', /condition\/list\.asp/);
      await f.click(`button.delete[data-id="${conditionId}"]`);
      f = await ctx.mainLoaded(/condition\/list\.asp/);
      assert.ok(ctx.dialogs.includes('确定删除条件“软件文章”吗？'), ctx.dialogs.join('|'));
      assert.strictEqual(sql('select count(*) from ConditionMaster where CMasterID = ?', conditionId)[0][0], '0');
      assert.strictEqual(sql('select count(*) from ConditionGuest where CMasterID = ?', conditionId)[0][0], '0');
      assert.strictEqual(await f.$(`tr[data-id="${conditionId}"]`), null);
    });
  } finally {
    for (const c of cleanups) c();
  }
});
