// Template fields of the channel and home page forms: the site's templates offered as choices,
// and a warning beside a field whose file is not in /templates (asked again before saving).
(function () {
  var NAMES = ['IndexTemplate', 'DetailTemplate', 'AdditiveTemplate', 'indexTemplatePath'];
  var known = null;

  function fields() {
    return Array.prototype.filter.call(document.querySelectorAll('input'), function (input) {
      return NAMES.indexOf(input.name) >= 0;
    });
  }

  function missing(input) {
    var value = input.value.trim();
    if (!known || value === '') return false;
    return known.indexOf(value.replace(/\\/g, '/').toLowerCase()) < 0;
  }

  function mark(input) {
    var note = input.parentNode.querySelector('.template-warning');
    if (!note) {
      note = document.createElement('span');
      note.className = 'template-warning font_error';
      input.parentNode.appendChild(note);
    }
    note.textContent = missing(input) ? ' 模板文件不存在：' + input.value.trim() : '';
  }

  function setUp(paths) {
    known = paths.map(function (p) { return p.toLowerCase(); });
    var list = document.getElementById('templateChoices');
    if (!list) {
      list = document.createElement('datalist');
      list.id = 'templateChoices';
      document.body.appendChild(list);
    }
    list.innerHTML = '';
    paths.forEach(function (p) {
      var option = document.createElement('option');
      option.value = p;
      list.appendChild(option);
    });
    fields().forEach(function (input) {
      input.setAttribute('list', 'templateChoices');
      input.addEventListener('input', function () { mark(input); });
      mark(input);
    });
  }

  // Asked before the form's own submit handler runs.
  document.addEventListener('submit', function (e) {
    var bad = fields().filter(function (input) {
      return input.form === e.target && missing(input);
    });
    if (!bad.length) return;
    var text = bad.map(function (input) { return input.value.trim(); }).join('、');
    if (!window.confirm('模板文件不存在：' + text + '\n发布时会出错。仍然保存吗？')) {
      e.preventDefault();
      e.stopImmediatePropagation();
    }
  }, true);

  function start() {
    if (!fields().length) return;
    fetchXml('/cms/call/ActionTemplate.List').then(function (doc) {
      setUp(Array.prototype.map.call(doc.querySelectorAll('Template > Path'), function (p) {
        return p.textContent;
      }));
    }).catch(function () { /* no list: no choices, no warnings */ });
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
