// The channel tree of the main page. Its methods are the ones the channel commands' scripts
// call: FindNode, AddChild, UpdateNode, DeleteChild, Up, Down.

function ChannelTree(container, target) {
  this.container = container;
  this.target = target;
  this.selected = null;
  this.root = this.makeNode(0, '全部频道');
  container.appendChild(this.root);
}

// A node is an <li> whose last child is the <ul> of its children; the <ul> always holds a text
// node, so that a script may ask lastChild.childNodes.length of a node without children.
// What a channel opens depends on the account's right there (this.rights, from myRights()):
// the channel page for super and channel administrators, the article list for content entry,
// nothing (a name only) without a right.
ChannelTree.prototype.addressOf = function (id) {
  var right = this.rights ? channelRight(this.rights, id) : 'super';
  if (!id) return right === 'super' ? '/cms/xml/channel/index/view.asp' : '';
  if (right === 'super' || right === 'AF001') return '/cms/xml/channel/view.asp?ChannelID=' + id;
  if (right === 'AF002') {
    return '/cms/xml/article/list.asp?arrBefore14=' + id + '&arrAfter14=' + id +
           '&xslPath=/cms/xsl/article/list.xsl';
  }
  return '';
};

ChannelTree.prototype.makeNode = function (id, name) {
  var li = document.createElement('li');
  li.dataset.id = String(id);
  li.className = 'channel';
  var address = this.addressOf(id);
  var link = document.createElement(address ? 'a' : 'span');
  link.textContent = name;
  if (address) {
    link.href = address;
    link.target = this.target;
  } else {
    link.className = 'no-right';
    link.title = '没有这个频道的权限';
  }
  var self = this;
  link.addEventListener('click', function () { if (address) self.Select(id); });
  li.appendChild(link);
  var ul = document.createElement('ul');
  ul.appendChild(document.createTextNode(''));
  li.appendChild(ul);
  return li;
};

ChannelTree.prototype.Reload = function () {
  var self = this;
  return fetchXml('/cms/call/XMLChannel.ListXML').then(function (doc) {
    var fresh = self.makeNode(0, '全部频道');
    self.root.replaceWith(fresh);
    self.root = fresh;
    var ul = self.root.lastChild;
    while (ul.childNodes.length > 1) ul.removeChild(ul.lastChild);
    var rows = xmlRecords(doc);  // ChannelID, ChannelName, ParentID, Order_
    var nodes = { 0: self.root };
    rows.forEach(function (r) { nodes[r[0]] = self.makeNode(r[0], r[1]); });
    rows.forEach(function (r) {
      var parent = nodes[r[2]] || self.root;
      parent.lastChild.appendChild(nodes[r[0]]);
    });
    if (self.selected) self.Select(self.selected);
  }).catch(function (err) {
    self.container.insertAdjacentHTML('beforeend',
      '<p class="font_error">' + escapeHtml(err.message) + '</p>');
  });
};

ChannelTree.prototype.FindNode = function (id) {
  if (String(id) === '0') return this.root;
  return this.container.querySelector('li[data-id="' + String(parseInt(id, 10)) + '"]');
};

ChannelTree.prototype.AddChild = function (id, name, parentNode) {
  if (this.FindNode(id)) return;
  parentNode.lastChild.appendChild(this.makeNode(id, name));
  this.Select(id);
};

ChannelTree.prototype.UpdateNode = function (id, name) {
  var node = this.FindNode(id);
  if (node) node.firstChild.textContent = name;
};

// Removes the selected channel (the one whose page the editor was looking at).
ChannelTree.prototype.DeleteChild = function () {
  var node = this.selected ? this.FindNode(this.selected) : null;
  if (node && node !== this.root) node.parentNode.removeChild(node);
  this.selected = null;
};

ChannelTree.prototype.Select = function (id) {
  this.selected = String(id);
  this.container.querySelectorAll('li.selected').forEach(function (n) {
    n.classList.remove('selected');
  });
  var node = this.FindNode(id);
  if (node) node.classList.add('selected');
};

// Moves the channel to position `order` among its siblings (1 = first).
ChannelTree.prototype.moveTo = function (id, order) {
  var node = this.FindNode(id);
  if (!node) return;
  var list = node.parentNode;
  list.removeChild(node);
  var siblings = Array.prototype.filter.call(list.childNodes, function (n) {
    return n.nodeType === 1;
  });
  var index = Math.max(0, Math.min(siblings.length, parseInt(order, 10) - 1));
  list.insertBefore(node, siblings[index] || null);
};
ChannelTree.prototype.Up = ChannelTree.prototype.moveTo;
ChannelTree.prototype.Down = ChannelTree.prototype.moveTo;
