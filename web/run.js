// Helpers of the pages that run a site: a form posted in place whose refusal is shown on the
// page (not on the error page), and the password fields with their confirmation.

// Posts fields to a command. Resolves with { redirected, url, text } once the answer is read;
// a refusal (the error-back form) is shown in the page's progress view and resolves with
// { refused: text }.
function postInPlace(url, fields) {
  var body = new URLSearchParams();
  body.append('_charset_', 'UTF-8');
  fields.forEach(function (value, name) { if (typeof value === 'string') body.append(name, value); });
  return fetch(url, { method: 'POST', body: body, credentials: 'same-origin', cache: 'no-store',
                      headers: commandHeaders() }).then(function (r) {
    return r.arrayBuffer().then(function (buffer) {
      var text = responseDecoder(r).decode(buffer);
      if (text.indexOf('/cms/other/errorBack.asp') >= 0) {
        var why = errorBackText(text);
        showRefusal(why);
        return { refused: why };
      }
      if (!r.ok) {
        showRefusal(r.status + ' ' + text.replace(/<[^>]*>/g, ' ').trim());
        return { refused: text };
      }
      return { redirected: r.redirected, url: r.url, text: text };
    });
  });
}

function showRefusal(text) {
  var view = progressView();
  view.innerHTML = '';
  addInfo('<span class="font_error refusal">' + escapeHtml(text) + '</span>');
}

function showDone(text) {
  var view = progressView();
  view.innerHTML = '';
  addInfo('<span class="done">' + escapeHtml(text) + '</span>');
}

// True when the password and its confirmation agree; otherwise says so on the page.
function passwordsAgree(password, confirmation) {
  if (password.value === confirmation.value) return true;
  showRefusal('两次输入的密码不一致');
  confirmation.focus();
  return false;
}
