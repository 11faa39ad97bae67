// Selects marked class="channel-pick" are filled with the site's channels (names, indented by
// level); data-value keeps the chosen channel.
(function () {
  var selects = document.querySelectorAll('select.channel-pick');
  if (!selects.length) return;
  fetchXml('/cms/call/XMLChannel.ListXML').then(function (doc) {
    var rows = xmlRecords(doc);  // ChannelID, ChannelName, ParentID, Order_
    var children = {};
    rows.forEach(function (r) { (children[r[2]] = children[r[2]] || []).push(r); });
    var ordered = [];
    var known = {};
    rows.forEach(function (r) { known[r[0]] = true; });
    (function walk(parent, depth) {
      (children[parent] || []).forEach(function (r) {
        ordered.push([r[0], r[1], depth]);
        walk(r[0], depth + 1);
      });
    })('0', 0);
    rows.forEach(function (r) {
      if (!known[r[2]] && r[2] !== '0') ordered.push([r[0], r[1], 0]);
    });
    selects.forEach(function (select) {
      var value = select.dataset.value || select.value;
      select.innerHTML = '';
      if (!select.required) {
        var none = document.createElement('option');
        none.value = '';
        none.textContent = '（请选择）';
        select.appendChild(none);
      }
      ordered.forEach(function (c) {
        var o = document.createElement('option');
        o.value = c[0];
        o.textContent = '\u3000'.repeat(c[2]) + c[1];
        select.appendChild(o);
      });
      if (value) select.value = value;
    });
  }).catch(function () { /* the select keeps what it had */ });
})();
