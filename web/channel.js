// The channel view: custom fields (read from the article editor's data), the field dialogs
// and the tree selection.
(function () {
  var channelID = document.body.dataset.channel;
  channelTree().Select(channelID);
  // Controls of commands only super administrators may run are not shown to others.
  applyRoles(document, channelID).catch(function () { /* the session ended */ });

  var types = { 1: '单行文本', 2: '图片', 3: '文件', 4: '下拉列表', 5: '单选', 6: '多选',
                7: '多行文本', 8: '数字', 9: '日期' };
  var standard = ['Source', 'SourcePath', 'Author', 'Keywords', 'Summary', 'ImagePath',
                  'IsIndexShow', 'IsTop', 'IsCommend'];
  var fieldDialog = document.getElementById('fieldDialog');
  var fieldForm = document.getElementById('fieldForm');
  var select = document.getElementById('FieldType');
  Object.keys(types).forEach(function (k) {
    select.insertAdjacentHTML('beforeend', '<option value="' + k + '">' + types[k] + '</option>');
  });
  document.querySelectorAll('dialog .cancel').forEach(function (b) {
    b.addEventListener('click', function () { b.closest('dialog').close(); });
  });

  function openField(row) {
    fieldForm.reset();
    fieldForm.action = '/cms/call/ActionChannelField.' + (row ? 'Update' : 'Insert');
    if (row) {
      fieldForm.FieldID.value = row[0];
      fieldForm.FieldName.value = row[1];
      fieldForm.FieldType.value = row[2];
      fieldForm.Attribute.value = row[3];
      fieldForm.FieldViewName.value = row[4];
    }
    fieldDialog.showModal();
  }
  document.getElementById('addField').addEventListener('click', function () { openField(null); });

  var hidden = (document.getElementById('hideChoices').dataset.hidden || '').split(',');
  var choices = document.getElementById('hideChoices');
  standard.forEach(function (name) {
    choices.insertAdjacentHTML('beforeend', '<label><input type="checkbox" name="Checkbox" value="' +
      name + '"' + (hidden.indexOf(name) >= 0 ? ' checked' : '') + '> ' + name + '</label>');
  });
  document.getElementById('hideFieldsButton').addEventListener('click', function () {
    document.getElementById('hideDialog').showModal();
  });
  document.getElementById('useInChildren').addEventListener('click', function () {
    document.getElementById('childrenDialog').showModal();
  });

  fetchXml('/cms/call/XMLArticle.Update?ChannelID=' + encodeURIComponent(channelID))
    .then(function (doc) {
      var table = document.getElementById('fields');
      if (!table) return;  // not shown to this account
      xmlRecords(doc).forEach(function (row) {
        var tr = document.createElement('tr');
        tr.innerHTML = '<td>' + escapeHtml(row[1]) + '</td><td>' + escapeHtml(row[4]) + '</td><td>' +
          escapeHtml(types[row[2]] || row[2]) + '</td><td>' + escapeHtml(row[3]) + '</td>' +
          '<td><a href="#" class="edit">修改</a> <a class="delete" data-command="" ' +
          'data-confirm="删除字段会删除所有文章中该字段的内容，确定吗？" href="/cms/call/ActionChannelField.Delete?FieldID=' +
          encodeURIComponent(row[0]) + '&amp;ChannelID=' + encodeURIComponent(channelID) + '">删除</a></td>';
        tr.querySelector('.edit').addEventListener('click', function (e) {
          e.preventDefault();
          openField(row);
        });
        table.appendChild(tr);
      });
    })
    .catch(function (err) { addInfo('<span class="font_error">' + escapeHtml(err.message) + '</span>'); });
})();
