// The file browser (/cms/web/file/view.asp): folder and page addresses, the changes through
// FileManage.FileProcess (create, rename, delete) and uploads through UpFile.Action.
(function () {
  var body = document.body;
  var state = {
    path: body.dataset.path || '/',
    root: body.dataset.root || '/',
    noPaths: body.dataset.nopaths || '',
    page: body.dataset.page || '1'
  };
  var PAGE = '/cms/web/file/view.asp';

  // Values are sent as UTF-8, and the query says so.
  function address(folder, page) {
    return PAGE + '?_charset_=UTF-8&NoPaths=' + encodeURIComponent(state.noPaths) +
      '&rootPath=' + encodeURIComponent(state.root) + '&path=' + encodeURIComponent(folder) +
      (page ? '&page=' + encodeURIComponent(page) : '');
  }

  function sitePathHref(sitePath) {
    return sitePath.split('/').map(encodeURIComponent).join('/');
  }

  document.querySelectorAll('a[data-folder]').forEach(function (a) {
    a.href = address(a.dataset.folder, null);
  });
  document.querySelectorAll('a[data-file]').forEach(function (a) {
    a.href = sitePathHref(a.dataset.file);
  });
  document.querySelectorAll('.pager a[data-page]').forEach(function (a) {
    a.href = address(state.path, a.dataset.page);
  });

  // An answer that is no redirect: a refusal script (alert, then back to the page) or the
  // error-back form, carried out here.
  function carryOut(text) {
    var holder = document.createElement('div');
    holder.hidden = true;
    var scripts = [];
    holder.innerHTML = text.replace(/<script[^>]*>([\s\S]*?)<\/script>/gi, function (m, code) {
      scripts.push(code);
      return '';
    });
    document.body.appendChild(holder);
    scripts.forEach(runScript);
  }

  // Posts one change; resolves true when it was made (the command redirected back).
  function fileProcess(fields) {
    var form = new URLSearchParams();
    form.append('_charset_', 'UTF-8');
    form.append('NoPaths', state.noPaths);
    form.append('rootPath', state.root);
    form.append('path', state.path);
    form.append('Page', state.page);
    Object.keys(fields).forEach(function (name) { form.append(name, fields[name]); });
    return fetch('/cms/call/FileManage.FileProcess', {
      method: 'POST', body: form, credentials: 'same-origin', cache: 'no-store',
      headers: commandHeaders()
    }).then(function (r) {
      if (r.redirected) return true;
      return r.arrayBuffer().then(function (buffer) {
        carryOut(responseDecoder(r).decode(buffer));
        return false;
      });
    }).catch(function (err) {
      addInfo('<span class="font_error">' + escapeHtml(String(err)) + '</span>');
      return false;
    });
  }

  function reload() { window.location.href = address(state.path, state.page); }

  function rowOf(element) { return element.closest('tr[data-name]'); }

  function remove(rows) {
    var files = [], folders = [];
    rows.forEach(function (tr) {
      (tr.dataset.type === 'folder' ? folders : files).push(tr.dataset.path);
    });
    var names = rows.map(function (tr) { return tr.dataset.name; }).join('、');
    if (!rows.length || !window.confirm('确定删除 ' + names + ' 吗？文件夹连同其中的内容一起删除。')) {
      return;
    }
    var run = Promise.resolve(true);
    if (files.length) {
      run = run.then(function (ok) {
        return ok && fileProcess({ action: 'DelFile', filePath: files.join(',') });
      });
    }
    if (folders.length) {
      run = run.then(function (ok) {
        return ok && fileProcess({ action: 'DelFolder', folderName: folders.join(',') });
      });
    }
    run.then(function (ok) { if (ok) reload(); });
  }

  document.getElementById('files').addEventListener('click', function (e) {
    var link = e.target.closest('a.delete, a.rename');
    if (!link) return;
    e.preventDefault();
    var tr = rowOf(link);
    if (link.classList.contains('delete')) return remove([tr]);
    var dialog = document.getElementById('renameDialog');
    dialog.dataset.name = tr.dataset.name;
    dialog.dataset.type = tr.dataset.type;
    document.getElementById('oldName').textContent = tr.dataset.name;
    document.getElementById('newName').value = tr.dataset.name;
    dialog.showModal();
  });

  var all = document.getElementById('all');
  all.addEventListener('change', function () {
    document.querySelectorAll('input[name=chosen]').forEach(function (c) { c.checked = all.checked; });
  });
  document.getElementById('deleteChosen').addEventListener('click', function () {
    var rows = [];
    document.querySelectorAll('input[name=chosen]:checked').forEach(function (c) {
      rows.push(rowOf(c));
    });
    if (!rows.length) return window.alert('请先选中要删除的文件或文件夹。');
    remove(rows);
  });

  document.getElementById('renameCancel').addEventListener('click', function () {
    document.getElementById('renameDialog').close();
  });
  document.getElementById('renameForm').addEventListener('submit', function (e) {
    e.preventDefault();
    var dialog = document.getElementById('renameDialog');
    var newName = document.getElementById('newName').value.trim();
    dialog.close();
    if (!newName || newName === dialog.dataset.name) return;
    var folder = dialog.dataset.type === 'folder';
    var fields = folder
      ? { action: 'ReNameFolder', filePath: state.path, oldFolderName: dialog.dataset.name,
          newFolderName: newName }
      : { action: 'ReNameFile', filePath: state.path, oldFileName: dialog.dataset.name,
          newFileName: newName };
    fileProcess(fields).then(function (ok) { if (ok) reload(); });
  });

  document.getElementById('createFolder').addEventListener('submit', function (e) {
    e.preventDefault();
    fileProcess({
      action: 'createFolder', folderPath: state.path,
      folderName: document.getElementById('folderName').value.trim(),
      PreUrl: window.location.search.replace(/^\?/, '')
    }).then(function (ok) { if (ok) reload(); });
  });

  // The upload answer calls UploadSaved with the stored file's address.
  document.getElementById('uploadForm').addEventListener('submit', function (e) {
    e.target.action = '/cms/call/UpFile.Action?_charset_=UTF-8&ImgPath=' +
      encodeURIComponent(state.path) + '&type=' + document.getElementById('uploadType').value;
  });
  window.UploadSaved = function (sitePath) {
    document.getElementById('uploaded').textContent = '已上传：' + sitePath;
    // The answer also steps its frame back in the history: let that settle first.
    if (sitePath) window.setTimeout(reload, 200);
  };
})();
