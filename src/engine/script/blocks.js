// ---- paragraph styles and the page's title -------------------------------------------------
// A paragraph style is what the lines the selection touches are: 'body' (a paragraph), 'h1' to
// 'h3' (headings) or 'ul' / 'ol' (items of a bulleted or numbered list). Changing it rebuilds
// those lines on copies and swaps the copies in; the engine's history gets a stand-in step that
// swaps the originals back, so undo gives back exactly the same nodes (and the engine's earlier
// steps, which point at them, keep working).

var LINE_TAGS = { P: 1, H1: 1, H2: 1, H3: 1, H4: 1, H5: 1, H6: 1, DIV: 1, PRE: 1, ADDRESS: 1 };
var LIST_TAGS = { UL: 1, OL: 1 };
var STYLE_TAG = { body: 'P', h1: 'H1', h2: 'H2', h3: 'H3', ul: 'UL', ol: 'OL' };

// The style of the line a node stands in: a list item's list decides over what is inside the
// item, except a heading. '' for a style the list does not offer (h4 to h6).
function paragraphStyleOf(node) {
    var el = node && (node.nodeType === 1 ? node : node.parentElement);
    for (; el && el !== document.body && el !== document.documentElement; el = el.parentElement) {
        var t = el.tagName;
        if (t === 'H1' || t === 'H2' || t === 'H3') return t.toLowerCase();
        if (t === 'H4' || t === 'H5' || t === 'H6') return '';
        if (t === 'LI') return el.parentElement && el.parentElement.tagName === 'OL' ? 'ol' : 'ul';
    }
    return 'body';
}

function paragraphStyleAtSelection() {
    var r = currentRange();
    return r ? paragraphStyleOf(r.startContainer) : 'body';
}

function isSpaceText(n) { return n.nodeType === 3 && !/[^\s]/.test(n.data); }

function hasBlockChild(el) {
    for (var c = el.firstElementChild; c; c = c.nextElementSibling)
        if (lineKind(c) !== 'inline') return true;
    return false;
}

// What a child of a line container is: 'space' (blanks between blocks), 'inline' (part of a run
// of text without a block), 'line' (a block of text), 'list', or 'other' (a table, a rule...).
function lineKind(n) {
    if (n.nodeType === 3) return isSpaceText(n) ? 'space' : 'inline';
    if (n.nodeType !== 1) return 'space';
    var t = n.tagName;
    if (LIST_TAGS[t] === 1) return 'list';
    if (LINE_TAGS[t] === 1) return t === 'DIV' && hasBlockChild(n) ? 'other' : 'line';
    if (t === 'BR') return 'inline';
    var d = getComputedStyle(n).display;
    if (d === 'inline' || d === 'inline-block' || d === 'contents' || d === 'none' || d.indexOf('ruby') === 0)
        return 'inline';
    return 'other';
}

// The element whose children are the lines around a node: the body, a table cell, a quote, a
// division that holds blocks.
function lineContainerOf(node) {
    var el = node.nodeType === 1 ? node : node.parentElement;
    for (; el && el !== document.body && el !== document.documentElement; el = el.parentElement) {
        var t = el.tagName;
        if (t === 'TD' || t === 'TH' || t === 'BLOCKQUOTE' || t === 'DD' || t === 'FIGCAPTION') return el;
        if (LIST_TAGS[t] === 1 || t === 'LI' || LINE_TAGS[t] === 1 && !(t === 'DIV' && hasBlockChild(el))) continue;
        if (lineKind(el) === 'other') return el;
    }
    return document.body;
}

// The child of `container` that holds the place (node, offset); `atEnd`: the place ends a range.
function childAt(container, node, offset, atEnd) {
    if (node === container) {
        var kids = container.childNodes;
        if (!kids.length) return null;
        var i = atEnd && offset > 0 ? offset - 1 : Math.min(offset, kids.length - 1);
        return kids[i];
    }
    while (node && node.parentNode !== container) node = node.parentNode;
    return node;
}

// The item of `list` (a direct child) that holds the place, or null.
function itemAt(list, node) {
    while (node && node.parentNode !== list) node = node.parentNode;
    return node;
}

// The lines the range touches in its line container: each a {kind, nodes} over consecutive
// children, lists with the first and last item touched. Null without anything to change.
function touchedLines(range) {
    var container = lineContainerOf(range.commonAncestorContainer);
    var first = childAt(container, range.startContainer, range.startOffset, false);
    var last = range.collapsed ? first : childAt(container, range.endContainer, range.endOffset, true);
    if (!first || !last) return null;
    var kids = Array.prototype.slice.call(container.childNodes);
    var from = kids.indexOf(first), to = kids.indexOf(last);
    if (from < 0 || to < from) return null;
    var kinds = kids.map(lineKind);
    // a run of text goes whole
    while (from > 0 && (kinds[from] === 'inline' || kinds[from] === 'space') && (kinds[from - 1] === 'inline' ||
           kinds[from - 1] === 'space' && from > 1 && kinds[from - 2] === 'inline'))
        --from;
    while (to < kids.length - 1 && (kinds[to] === 'inline' || kinds[to] === 'space') && (kinds[to + 1] === 'inline' ||
           kinds[to + 1] === 'space' && to < kids.length - 2 && kinds[to + 2] === 'inline'))
        ++to;
    var lines = [];
    for (var i = from; i <= to; ++i) {
        var k = kinds[i];
        if (k === 'space') {
            lines.push({ kind: 'space', nodes: [kids[i]] });
        } else if (k === 'inline') {
            var prev = lines[lines.length - 1];
            if (prev && prev.kind === 'run') prev.nodes.push(kids[i]);
            else if (prev && prev.kind === 'space' && lines.length > 1 && lines[lines.length - 2].kind === 'run')
                lines.pop(), lines[lines.length - 1].nodes.push(prev.nodes[0], kids[i]);
            else lines.push({ kind: 'run', nodes: [kids[i]] });
        } else {
            var line = { kind: k, nodes: [kids[i]] };
            if (k === 'list') {
                var items = Array.prototype.filter.call(kids[i].children, function (c) { return c.tagName === 'LI'; });
                var a = i === from ? itemAt(kids[i], range.startContainer) : null;
                var b = i === to ? itemAt(kids[i], range.collapsed ? range.startContainer : range.endContainer) : null;
                line.firstItem = a && a.tagName === 'LI' ? items.indexOf(a) : 0;
                line.lastItem = b && b.tagName === 'LI' ? items.indexOf(b) : items.length - 1;
            }
            lines.push(line);
        }
    }
    return { container: container, from: from, to: to, lines: lines };
}

function moveChildren(from, to) {
    while (from.firstChild) to.appendChild(from.firstChild);
    return to;
}

function copyAttributes(from, to) {
    for (var i = 0; i < from.attributes.length; ++i) to.setAttribute(from.attributes[i].name, from.attributes[i].value);
    return to;
}

// Leading and trailing blanks of a run stay outside the block it becomes.
function splitRun(nodes) {
    var a = 0, b = nodes.length;
    while (a < b && isSpaceText(nodes[a])) ++a;
    while (b > a && isSpaceText(nodes[b - 1])) --b;
    return { before: nodes.slice(0, a), inner: nodes.slice(a, b), after: nodes.slice(b) };
}

// An item's content as a line: an item holding just one paragraph gives that paragraph's content;
// lists inside the item come after the line.
function itemContent(item) {
    var nested = [], el = item;
    var only = Array.prototype.filter.call(item.childNodes, function (n) { return !isSpaceText(n); });
    if (only.length === 1 && only[0].nodeType === 1 && (only[0].tagName === 'P' || only[0].tagName === 'DIV')) el = only[0];
    Array.prototype.slice.call(el.children).forEach(function (c) {
        if (LIST_TAGS[c.tagName] === 1) nested.push(c);
    });
    nested.forEach(function (c) { c.remove(); });
    return { el: el, nested: nested };
}

// Rebuilds the lines (copies of the page's, which it changes) as `style`; answers the new nodes.
function restyledLines(lines, style) {
    var tag = STYLE_TAG[style];
    var out = [];
    var items = null; // the list being made (list styles)
    var makeList = function () {
        if (!items) { items = document.createElement(tag); out.push(items); }
        return items;
    };
    // A list like `list` holding its items from..to (`lis`: its items as they were).
    var listShell = function (list, lis, from, to) {
        var shell = list.cloneNode(false);
        for (var i = from; i < to; ++i) shell.appendChild(lis[i]);
        return shell;
    };
    lines.forEach(function (line) {
        var copies = line.nodes;
        if (line.kind === 'space') {
            if (!items) out.push(copies[0]);
            return;
        }
        if (line.kind === 'other') {
            items = null;
            out.push(copies[0]);
            return;
        }
        if (line.kind === 'run') {
            var parts = splitRun(copies);
            if (!items) out.push.apply(out, parts.before);
            var block = document.createElement(LIST_TAGS[tag] === 1 ? 'LI' : tag);
            parts.inner.forEach(function (n) { block.appendChild(n); });
            if (LIST_TAGS[tag] === 1) makeList().appendChild(block); else out.push(block);
            if (!(LIST_TAGS[tag] === 1)) out.push.apply(out, parts.after);
            return;
        }
        if (line.kind === 'line') {
            var el = copies[0];
            if (LIST_TAGS[tag] === 1) {
                makeList().appendChild(moveChildren(el, copyAttributes(el, document.createElement('LI'))));
            } else if (el.tagName === tag || tag === 'P' && el.tagName !== 'H1' && el.tagName !== 'H2' &&
                       el.tagName !== 'H3' && !/^H[4-6]$/.test(el.tagName)) {
                out.push(el); // already this style (a division or a preformatted line is a paragraph)
            } else {
                out.push(moveChildren(el, copyAttributes(el, document.createElement(tag))));
            }
            return;
        }
        // a list: the items before and after the touched ones stay in their list
        var list = copies[0];
        var lis = Array.prototype.filter.call(list.children, function (c) { return c.tagName === 'LI'; });
        var touched = lis.slice(line.firstItem, line.lastItem + 1);
        if (list.tagName === tag) { // already this list: it stays, and takes the lines that follow
            if (items) touched = lis, touched.forEach(function (li) { items.appendChild(li); });
            else out.push(items = list);
            return;
        }
        if (line.firstItem > 0) { items = null; out.push(listShell(list, lis, 0, line.firstItem)); }
        if (LIST_TAGS[tag] === 1) {
            touched.forEach(function (li) { makeList().appendChild(li); });
        } else {
            items = null;
            touched.forEach(function (li) {
                var c = itemContent(li);
                out.push(moveChildren(c.el, copyAttributes(c.el, document.createElement(tag))));
                out.push.apply(out, c.nested);
            });
        }
        if (line.lastItem < lis.length - 1) { items = null; out.push(listShell(list, lis, line.lastItem + 1, lis.length)); }
    });
    return out;
}

// The sibling list of the same kind right before or after the lines (blanks between), to join.
function neighbourList(t, tag, after) {
    var kids = t.container.childNodes;
    for (var i = after ? t.to + 1 : t.from - 1; i >= 0 && i < kids.length; i += after ? 1 : -1) {
        var n = kids[i];
        if (isSpaceText(n)) continue;
        return n.nodeType === 1 && n.tagName === tag ? i : -1;
    }
    return -1;
}

// A neighbouring list (or the blanks before it) as a line of its own, every item touched.
function wholeLine(n) {
    if (n.nodeType !== 1) return { kind: 'space', nodes: [n] };
    var count = Array.prototype.filter.call(n.children, function (c) { return c.tagName === 'LI'; }).length;
    return { kind: 'list', nodes: [n], firstItem: 0, lastItem: count - 1 };
}

// A place as its node and offset in the copies: a text node's place stays with the text node;
// an element's place is kept as the children it stands between, which may move to a new parent.
function markPlace(node, offset, twin) {
    var c = twin(node);
    if (!c) return null;
    if (c.nodeType === 3) return { text: c, offset: offset };
    return { parent: c, before: c.childNodes[offset] || null, after: c.childNodes[offset - 1] || null };
}
function placeToPoint(p) {
    if (!p) return null;
    if (p.text) return p.text.isConnected ? [p.text, p.offset] : null;
    if (p.before && p.before.isConnected) return [p.before.parentNode, nodeIndex(p.before)];
    if (p.after && p.after.isConnected) return [p.after.parentNode, nodeIndex(p.after) + 1];
    if (p.parent.isConnected) return [p.parent, p.parent.childNodes.length];
    return null;
}

function swapNodes(parent, out, into) {
    var at = out[out.length - 1].nextSibling;
    out.forEach(function (n) { n.remove(); });
    into.forEach(function (n) { parent.insertBefore(n, at); });
}

// Gives the lines the selection touches the paragraph style, as one undoable step. False when
// they already have it (nothing changes).
function setParagraphStyle(style) {
    var tag = STYLE_TAG[style];
    if (!tag) fail('段落の種類がありません: ' + style);
    var r = currentRange() || defaultRange();
    var t = touchedLines(r);
    if (!t || !isEditableNode(t.container)) return false; // a page being read, not edited
    if (LIST_TAGS[tag] === 1) {
        var before = neighbourList(t, tag, false), after = neighbourList(t, tag, true);
        if (before >= 0 || after >= 0) {
            var kids = Array.prototype.slice.call(t.container.childNodes);
            if (before >= 0) {
                var head = kids.slice(before, t.from).map(wholeLine);
                t.lines = head.concat(t.lines);
                t.from = before;
            }
            if (after >= 0) {
                var tail = kids.slice(t.to + 1, after + 1).map(wholeLine);
                t.lines = t.lines.concat(tail);
                t.to = after;
            }
        }
    }
    var old = Array.prototype.slice.call(t.container.childNodes, t.from, t.to + 1);
    // The lines are rebuilt on copies; the selection's ends are found in the copies first.
    var copies = new Map();
    var cloneMapped = function (n) {
        var c = n.cloneNode(false);
        copies.set(n, c);
        for (var k = n.firstChild; k; k = k.nextSibling) c.appendChild(cloneMapped(k));
        return c;
    };
    t.lines.forEach(function (line) { line.nodes = line.nodes.map(cloneMapped); });
    var twin = function (node) { return copies.get(node) || null; };
    var start = markPlace(r.startContainer, r.startOffset, twin);
    var end = markPlace(r.endContainer, r.endOffset, twin);
    var fresh = restyledLines(t.lines, style);
    if (markupOfNodes(fresh) === markupOfNodes(old)) return false;
    var parent = t.container;
    standInStep(function () { swapNodes(parent, fresh, old); }, function () { swapNodes(parent, old, fresh); });
    swapNodes(parent, old, fresh);
    var a = placeToPoint(start), b = placeToPoint(end) || a;
    var sel = document.createRange();
    if (a) {
        sel.setStart(a[0], a[1]);
        sel.setEnd(b[0], b[1]);
    } else { // the selection's place went with the old lines: the caret goes to the first new one
        sel.setStart(fresh[0], 0);
    }
    selectRange(sel);
    return true;
}

// The page's title: the text of its title element ('' without one).
function pageTitle() {
    var el = document.head ? document.head.querySelector('title') : document.querySelector('title');
    return el ? el.textContent : '';
}

// Sets the title as one undoable step; a page without a title element gets one at the end of its
// head. False when the title is already that text.
function setPageTitle(text) {
    text = str(text);
    var el = document.querySelector('title');
    if (el && el.textContent === text) return false;
    var head = document.head;
    if (!el && !head) fail('ページに head 要素がありません');
    var made = !el;
    var old = el ? Array.prototype.slice.call(el.childNodes) : [];
    if (made) el = document.createElement('title');
    var now = document.createTextNode(text);
    var apply = function () {
        while (el.firstChild) el.removeChild(el.firstChild);
        el.appendChild(now);
        if (made) head.appendChild(el);
    };
    var revert = function () {
        if (made) { el.remove(); return; }
        while (el.firstChild) el.removeChild(el.firstChild);
        old.forEach(function (n) { el.appendChild(n); });
    };
    standInStep(revert, apply);
    apply();
    return true;
}
