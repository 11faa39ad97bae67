// Shared helpers of the administration pages.

// Query-string fields of this page. The values may have been encoded from UTF-8 or from the
// GB2312 pages the commands answer with, so each value is read as UTF-8 when it is valid UTF-8
// and as GBK otherwise.
function queryFields() {
  var fields = {};
  var text = window.location.search.replace(/^\?/, '');
  if (!text) return fields;
  text.split('&').forEach(function (pair) {
    if (!pair) return;
    var eq = pair.indexOf('=');
    var name = eq < 0 ? pair : pair.substring(0, eq);
    var value = eq < 0 ? '' : pair.substring(eq + 1);
    fields[decodeBytes(name)] = decodeBytes(value);
  });
  return fields;
}

function decodeBytes(encoded) {
  var bytes = [];
  for (var i = 0; i < encoded.length; i++) {
    var c = encoded.charAt(i);
    if (c === '+') {
      bytes.push(32);
    } else if (c === '%' && /^[0-9a-fA-F]{2}$/.test(encoded.substr(i + 1, 2))) {
      bytes.push(parseInt(encoded.substr(i + 1, 2), 16));
      i += 2;
    } else {
      var code = encoded.charCodeAt(i);
      if (code < 128) bytes.push(code);
      else new TextEncoder().encode(c).forEach(function (b) { bytes.push(b); });
    }
  }
  var array = new Uint8Array(bytes);
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(array);
  } catch (e) {
    return new TextDecoder('gbk').decode(array);
  }
}
