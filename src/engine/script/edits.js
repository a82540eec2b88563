// ---- undoable edits ------------------------------------------------------------------------
// Every change the editor makes to the page's content is one step on the engine's undo history
// and exact. The engine's insertHTML rewrites markup at paragraph edges and at a caret (it drops
// wrappers, turns blanks into no-break spaces, adds line breaks), but it puts the whole content
// of a block back verbatim. So an edit is worked out on a copy of the blocks it touches, and
// their content is then replaced with the copy's markup in one insertHTML. The page is compared
// with the copy afterwards; when the engine changed anything, the attempt is undone and the next
// way of replacing is tried. Undo and redo then give back exactly the markup before and after.


// Every engine command costs as much as the page is long (it lays the page out): the setting
// that keeps formatting in elements is made once per document, not before every insertion.
var formattingSet = false;

function insertHTML(html) {
    if (!formattingSet) formattingSet = document.execCommand('styleWithCSS', false, 'false') || true;
    return document.execCommand('insertHTML', false, html);
}

// insertHTML with blanks kept as they are: the engine turns blanks at the edges of what it
// inserts into no-break spaces unless blanks are preserved where they go. For the moment of the
// insertion a style sheet outside the document (nothing of it enters the page or the engine's
// history) makes the element around the insertion preserve them. The engine then styles every
// element of the page again, twice, so that is done only where a blank meets an edge of the
// insertion (`range`: what it replaces).
var blankSheet = null;
var BLANK = /[\s\u00a0]/;

function insertHTMLKeepingBlanks(html, around, range) {
    if (range && !blankAtEdges(range, html)) return insertHTML(html);
    var adopted = document.adoptedStyleSheets;
    if (!adopted || typeof CSSStyleSheet !== 'function') return insertHTML(html);
    if (!blankSheet) blankSheet = new CSSStyleSheet();
    var where = selectorOf(around && around.nodeType === 1 ? around : document.documentElement);
    blankSheet.replaceSync(where + ', ' + where + ' * { white-space: pre-wrap !important; }');
    document.adoptedStyleSheets = adopted.concat([blankSheet]);
    try {
        return insertHTML(html);
    } finally {
        document.adoptedStyleSheets = adopted;
    }
}

// Whether the markup's text starts or ends with a blank, or a blank stands right before or after
// the range in its block.
function blankAtEdges(range, html) {
    var text = parseMarkup(html).textContent;
    if (text && (BLANK.test(text[0]) || BLANK.test(text[text.length - 1]))) return true;
    var before = document.createRange(), after = document.createRange();
    var startBlock = blockOf(range.startContainer), endBlock = blockOf(range.endContainer);
    before.setStart(startBlock, 0);
    before.setEnd(range.startContainer, range.startOffset);
    after.setStart(range.endContainer, range.endOffset);
    after.setEnd(endBlock, endBlock.childNodes.length);
    return BLANK.test(before.toString().slice(-1)) || BLANK.test(after.toString().slice(0, 1));
}

// A selector for exactly this element, by its place among its parent's elements.
function selectorOf(el) {
    var parts = [];
    for (; el && el.parentElement; el = el.parentElement) {
        var n = 1;
        for (var s = el.previousElementSibling; s; s = s.previousElementSibling) ++n;
        parts.unshift('*:nth-child(' + n + ')');
    }
    return parts.length ? ':root > ' + parts.join(' > ') : ':root';
}

var RUBY_PARTS = { RUBY: 1, RB: 1, RT: 1, RP: 1, RTC: 1 };

// The nearest ancestor (or the node itself) that is laid out as a block; the body at most.
function blockOf(node) {
    var el = node.nodeType === 1 ? node : node.parentElement;
    while (el && el.parentElement && el !== document.body) {
        if (RUBY_PARTS[el.tagName] === 1) { el = el.parentElement; continue; } // a reading lays out as a block
        var d = getComputedStyle(el).display;
        if (d !== 'inline' && d !== 'inline-block' && d !== 'contents' && d.indexOf('ruby') !== 0) break;
        el = el.parentElement;
    }
    return el || document.documentElement;
}

// Where a node sits, as child indices from `root`, so its twin can be found in a copy.
function pathOf(node, root) {
    var path = [];
    for (var n = node; n && n !== root; n = n.parentNode) path.unshift(nodeIndex(n));
    return path;
}
function nodeAt(path, root) {
    var n = root;
    for (var i = 0; i < path.length && n; ++i) n = n.childNodes[path[i]];
    return n || null;
}

function lastLeaf(node) {
    while (node && node.lastChild) node = node.lastChild;
    return node;
}

function parseMarkup(html) {
    var t = document.createElement('template');
    t.innerHTML = html;
    return t.content;
}

function markupOfNodes(nodes) {
    var out = '';
    for (var i = 0; i < nodes.length; ++i) {
        var n = nodes[i];
        if (n.nodeType === 1) out += n.outerHTML;
        else if (n.nodeType === 3) out += escapeText(n.data);
        else if (n.nodeType === 8) out += '<!--' + n.data + '-->';
    }
    return out;
}

function escapeText(s) {
    return s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/\u00a0/g, '&nbsp;');
}

// The nodes an edit replaces: the content of one block (`inner`), or a run of siblings of one
// parent. `withNeighbour` takes a block's sibling into the run, for edits of the block itself.
function EditUnit(parent, from, count, inner) {
    this.parent = parent;
    this.from = from;
    this.count = count;
    this.inner = inner;
}
EditUnit.prototype.nodes = function () {
    if (this.inner) return Array.prototype.slice.call(this.parent.childNodes);
    return Array.prototype.slice.call(this.parent.childNodes, this.from, this.from + this.count);
};

function unitForRange(range) {
    var first = blockOf(range.startContainer), last = blockOf(range.endContainer);
    if (first === last || first.contains(last)) return new EditUnit(first, 0, first.childNodes.length, true);
    if (last.contains(first)) return new EditUnit(last, 0, last.childNodes.length, true);
    var r = document.createRange();
    r.setStartBefore(first);
    r.setEndAfter(last);
    var parent = r.commonAncestorContainer;
    var a = first, b = last;
    while (a.parentNode !== parent) a = a.parentNode;
    while (b.parentNode !== parent) b = b.parentNode;
    var from = nodeIndex(a);
    return new EditUnit(parent, from, nodeIndex(b) - from + 1, false);
}

// A copy of the unit's nodes under a shallow copy of their parent; live positions map into it.
function Scratch(unit) {
    this.unit = unit;
    this.root = unit.parent.cloneNode(false);
    var nodes = unit.nodes();
    for (var i = 0; i < nodes.length; ++i) this.root.appendChild(nodes[i].cloneNode(true));
}
Scratch.prototype.livePath = function (node) {
    var path = pathOf(node, this.unit.parent);
    if (!this.unit.inner) path[0] -= this.unit.from;
    return path;
};
Scratch.prototype.twin = function (node) { return nodeAt(this.livePath(node), this.root); };
// The same, where the node may be the parent of an inner unit (the copy's root).
Scratch.prototype.twinOf = function (node) {
    return node === this.unit.parent && this.unit.inner ? this.root : this.twin(node);
};
Scratch.prototype.range = function (live) {
    var r = document.createRange();
    r.setStart(this.twin(live.startContainer), live.startOffset);
    r.setEnd(this.twin(live.endContainer), live.endOffset);
    return r;
};
function isEditableNode(node) {
    if (document.designMode === 'on') return true;
    var el = node.nodeType === 1 ? node : node.parentElement;
    return !!el && el.isContentEditable;
}

// Replaces the unit's nodes with the copy's children as one step of the engine's undo history
// ('history'); where the engine will not take the markup as it is, or the content is not
// editable, directly ('direct'), unless `mayGoDirect` is false ('none': the page is as it was).
// False when a failed attempt could not be taken back.
function replaceUnit(scratch, tries, mayGoDirect) {
    var unit = scratch.unit, parent = unit.parent;
    scratch.root.normalize();
    var expected = scratch.root.innerHTML;
    var oldLength = parent.childNodes.length;
    var original = markupOfNodes(unit.nodes());
    var tailCount = oldLength - unit.from - unit.count; // siblings after the unit stay as they are
    // The engine may split text nodes where the copy has one: the markup is what counts.
    function landed() {
        if (!parent.isConnected) return false;
        if (unit.inner) return parent.innerHTML === expected;
        var end = parent.childNodes.length - tailCount;
        return end >= unit.from && markupOfNodes(Array.prototype.slice.call(parent.childNodes, unit.from, end)) === expected;
    }
    function restored() {
        if (!parent.isConnected) return false;
        var end = parent.childNodes.length - tailCount;
        if (markupOfNodes(Array.prototype.slice.call(parent.childNodes, unit.from, end)) !== original) return false;
        unit.count = end - unit.from; // undo may leave text split differently
        return true;
    }
    if (!isEditableNode(parent) || unit.count === 0 && scratch.root.childNodes.length === 0) {
        if (!mayGoDirect) return 'none';
        replaceDirectly(scratch);
        return 'direct';
    }
    for (var t = 0; t < tries.length; ++t) {
        var r = null, html = null;
        if (tries[t] === 'narrow') {
            var part = narrowReplacement(scratch);
            if (part) r = part.range, html = part.html;
        } else {
            r = replacedRange(unit, tries[t]);
            html = r && markupKeeping(scratch, tries[t], r);
        }
        if (html === null || !r) continue;
        selectRange(r);
        if (!insertHTMLKeepingBlanks(html, parent, r)) continue;
        if (landed()) return 'history';
        document.execCommand('undo');
        if (!restored()) return false;
    }
    if (!mayGoDirect) return 'none';
    // The engine would not take the markup as it is: the page gets it directly, off the history.
    replaceDirectly(scratch);
    return 'direct';
}

// The range of the page a way of replacing selects: all of the unit's content ('all'; for a run
// of blocks, from inside the first to inside the last), the run's nodes themselves ('node'), or
// all but the first or last character ('keepFirst', 'keepLast'), which stays, so the engine has
// no paragraph edge to rebuild. Null when the unit does not allow that way.
function replacedRange(unit, how) {
    var nodes = unit.nodes(), parent = unit.parent, r = document.createRange();
    if (!nodes.length) {
        if (how !== 'all') return null;
        r.setStart(parent, unit.from);
        return r;
    }
    if (unit.inner) {
        r.setStart(parent, 0);
        r.setEnd(parent, parent.childNodes.length);
    } else if (how === 'node') {
        r.setStart(parent, unit.from);
        r.setEnd(parent, unit.from + nodes.length);
        return r;
    } else {
        var first = nodes[0], last = nodes[nodes.length - 1];
        if (first.nodeType === 1) r.setStart(first, 0); else r.setStartBefore(first);
        if (last.nodeType === 1) r.setEnd(last, last.childNodes.length); else r.setEndAfter(last);
    }
    if (how === 'keepLast') {
        var tail = lastLeaf(nodes[nodes.length - 1]);
        if (!tail || tail.nodeType !== 3 || !tail.data.length) return null;
        r.setEnd(tail, tail.data.length - 1);
    } else if (how === 'keepFirst') {
        var head = firstLeaf(nodes[0]);
        if (!head || head.nodeType !== 3 || !head.data.length) return null;
        r.setStart(head, 1);
    }
    return r;
}

// The part of an inner unit's content that differs from the copy: a live range and the copy's
// markup for it. The engine's insertHTML costs more the more nodes it puts in, so only what
// changes goes in, widened over blanks to a character that is not one on each side where the
// text allows (the engine rewrites blanks at the edges of an insertion, and keeping them costs a
// restyling of the whole page). Null when nothing differs or the engine would not take the part
// as it is (then the wider ways below are tried).
function narrowReplacement(scratch) {
    var live = scratch.unit.parent, copy = scratch.root;
    var a, b, i, j, n, m;
    for (;;) {
        a = live.childNodes, b = copy.childNodes, n = a.length, m = b.length;
        for (i = 0; i < n && i < m && a[i].isEqualNode(b[i]);) ++i;
        for (j = 0; j < n - i && j < m - i && a[n - 1 - j].isEqualNode(b[m - 1 - j]);) ++j;
        if (i === n && i === m) return null;
        // one element changed inside: the difference is in its content
        if (n - i - j === 1 && m - i - j === 1 && a[i].nodeType === 1 && b[i].nodeType === 1 &&
            a[i].cloneNode(false).isEqualNode(b[i].cloneNode(false))) {
            live = a[i], copy = b[i];
            continue;
        }
        break;
    }
    var endA = n - j, endB = m - j; // the differing children: a[i, endA) and b[i, endB)
    var head = 0, tail = 0;
    if (i < endA && i < endB && a[i].nodeType === 3 && b[i].nodeType === 3)
        head = commonLength(a[i].data, b[i].data, false, Infinity);
    if (head > 0 && /[\ud800-\udbff]/.test(a[i].data[head - 1])) --head; // never half a character
    if (endA > i && endB > i && a[endA - 1].nodeType === 3 && b[endB - 1].nodeType === 3) {
        var roomA = a[endA - 1].data.length - (endA - 1 === i ? head : 0);
        var roomB = b[endB - 1].data.length - (endB - 1 === i ? head : 0);
        tail = commonLength(a[endA - 1].data, b[endB - 1].data, true, Math.min(roomA, roomB));
        var lastText = a[endA - 1].data;
        if (tail > 0 && /[\udc00-\udfff]/.test(lastText[lastText.length - tail])) --tail;
    }
    var html = '';
    for (var k = i; k < endB; ++k) {
        var node = b[k];
        if (node.nodeType !== 3) {
            html += markupOfNodes([node]);
            continue;
        }
        var from = k === i ? head : 0, to = node.data.length - (k === endB - 1 ? tail : 0);
        html += escapeText(node.data.slice(from, to));
    }
    var r = document.createRange();
    if (i < endA && a[i].nodeType === 3) r.setStart(a[i], head);
    else if (i > 0 && a[i - 1].nodeType === 3) r.setStart(a[i - 1], a[i - 1].data.length);
    else r.setStart(live, i);
    if (endA > i && a[endA - 1].nodeType === 3) r.setEnd(a[endA - 1], a[endA - 1].data.length - tail);
    else if (endA < n && a[endA].nodeType === 3) r.setEnd(a[endA], 0);
    else r.setEnd(live, endA);
    var before = widenToLetter(r, false), after = widenToLetter(r, true);
    if (before === null || after === null || r.collapsed) return null;
    if (!fitsNarrowInsertion(r, scratch.unit.parent)) return null;
    return { range: r, html: before + html + after };
}

// Whether the engine puts markup over the range as it is. It does not at a caret (it drops
// wrappers), at the end of a block (it rebuilds the block's end), at an edge of an inline
// element's content or inside a plain inline element (it puts the markup beside the element).
function fitsNarrowInsertion(r, block) {
    var rest = document.createRange();
    rest.setStart(r.endContainer, r.endOffset);
    rest.setEnd(block, block.childNodes.length);
    var restFrag = rest.cloneContents();
    if (restFrag.textContent === '' && !restFrag.querySelector('*')) return false;
    if (atInlineEdge(r.startContainer, r.startOffset, false, block) ||
        atInlineEdge(r.endContainer, r.endOffset, true, block))
        return false;
    var el = r.commonAncestorContainer;
    for (el = el.nodeType === 1 ? el : el.parentElement; el && el !== block; el = el.parentElement)
        if (getComputedStyle(el).display === 'inline') return false;
    return true;
}

// Whether nothing stands between a place and the start (or end: `forward`) of an element inside
// the block that holds it.
function atInlineEdge(node, offset, forward, block) {
    if (node.nodeType === 3) {
        if (forward ? offset < node.data.length : offset > 0) return false;
    } else {
        var kids = node.childNodes;
        for (var k = forward ? offset : offset - 1; k >= 0 && k < kids.length; k += forward ? 1 : -1)
            if (kids[k].nodeType !== 3 || kids[k].data.length) return false;
        return node !== block;
    }
    for (;;) {
        for (var s = forward ? node.nextSibling : node.previousSibling; s; s = forward ? s.nextSibling : s.previousSibling)
            if (s.nodeType !== 3 || s.data.length) return false;
        node = node.parentNode;
        if (!node || node === block) return false;
        if (node.nodeType === 1) return true;
    }
}

// The length of the common start (or end, `fromEnd`) of two texts, at most `most`.
function commonLength(x, y, fromEnd, most) {
    var k = 0, max = Math.min(x.length, y.length, most);
    if (fromEnd) while (k < max && x[x.length - 1 - k] === y[y.length - 1 - k]) ++k;
    else while (k < max && x[k] === y[k]) ++k;
    return k;
}

// Moves one end of the range (the end: `forward`) over at least one character of its text node,
// and on over blanks and the characters after them until no blank stands beside the range there
// (the engine rewrites blanks at the edges of an insertion). Answers the markup taken in ('' where
// the end is at its text node's edge or not in one: it stays); null when only blanks lie between
// the end and the text node's edge, or the text there is half a character.
function widenToLetter(r, forward) {
    var c = forward ? r.endContainer : r.startContainer, o = forward ? r.endOffset : r.startOffset;
    if (c.nodeType !== 3) return '';
    var d = c.data, k = o;
    if (forward) {
        for (;;) {
            while (k < d.length && BLANK.test(d[k])) ++k;
            if (k === d.length) return k > o ? null : '';
            k += /[\ud800-\udbff]/.test(d[k]) ? 2 : 1;
            if (k > d.length) return null;
            if (k === d.length || !BLANK.test(d[k])) break;
        }
        r.setEnd(c, k);
        return escapeText(d.slice(o, k));
    }
    for (;;) {
        while (k > 0 && BLANK.test(d[k - 1])) --k;
        if (k === 0) return k < o ? null : '';
        k -= /[\udc00-\udfff]/.test(d[k - 1]) ? 2 : 1;
        if (k < 0) return null;
        if (k === 0 || !BLANK.test(d[k - 1])) break;
    }
    r.setStart(c, k);
    return escapeText(d.slice(k, o));
}

// The copy's markup without the character a way of replacing keeps; null when the copy does not
// have that character there.
function markupKeeping(scratch, how, r) {
    if (how === 'all' || how === 'node') return scratch.root.innerHTML;
    var keep = how === 'keepLast';
    var live = keep ? r.endContainer : r.startContainer;
    var copy = keep ? lastLeaf(scratch.root) : firstLeaf(scratch.root);
    if (!copy || copy.nodeType !== 3 || copy.data.length === 0) return null;
    var kept = keep ? live.data.slice(-1) : live.data[0];
    if ((keep ? copy.data.slice(-1) : copy.data[0]) !== kept) return null;
    var whole = copy.data;
    copy.data = keep ? whole.slice(0, -1) : whole.slice(1);
    var html = scratch.root.innerHTML;
    copy.data = whole;
    return html;
}

function firstLeaf(node) {
    while (node && node.firstChild) node = node.firstChild;
    return node;
}

function replaceDirectly(scratch) {
    var unit = scratch.unit, nodes = unit.nodes();
    var at = nodes.length ? nodes[nodes.length - 1].nextSibling : unit.parent.childNodes[unit.from] || null;
    nodes.forEach(function (n) { n.remove(); });
    unit.parent.insertBefore(fragmentOf(scratch.root.cloneNode(true)), at);
}

function fragmentOf(root) {
    var f = document.createDocumentFragment();
    while (root.firstChild) f.appendChild(root.firstChild);
    return f;
}

// Handles to nodes inside the unit go on with their twins after a replacement; a node the
// replacement left in place keeps its handle.
function handlesInside(unit) {
    var nodes = unit.nodes(), list = [];
    byId.forEach(function (entry, id) {
        var obj = entry.obj;
        if (!obj || typeof obj !== 'object' || obj.nodeType === undefined) return;
        for (var i = 0; i < nodes.length; ++i)
            if (nodes[i] === obj || nodes[i].contains(obj)) {
                list.push({ id: id, entry: entry, path: pathOf(obj, unit.parent), name: obj.nodeName });
                return;
            }
    });
    return list;
}
function followHandles(list, unit) {
    list.forEach(function (h) {
        if (h.entry.obj.isConnected && unit.parent.contains(h.entry.obj)) return;
        var twin = nodeAt(h.path, unit.parent);
        if (!twin || twin.nodeName !== h.name || twin === h.entry.obj) return;
        var known = idOf.get(h.entry.kind);
        if (known) { known.delete(h.entry.obj); known.set(twin, h.id); }
        h.entry.obj = twin;
    });
}

// A place in the copy that can be found again in the page once the page holds the copy's markup
// (the engine may split text nodes differently): the enclosing element by its number in tree
// order (-1: the unit's parent), and the element children and characters before the place.
function placeOf(scratch, c, o) {
    var el = c.nodeType === 1 ? c : c.parentNode;
    var n = 0, kids = el.childNodes, stop = c.nodeType === 1 ? o : nodeIndex(c);
    for (var i = 0; i < stop; ++i) n += kids[i].nodeType === 1 ? 1 : kids[i].nodeType === 3 ? kids[i].data.length : 0;
    if (c.nodeType === 3) n += o;
    var ordinal = el === scratch.root ? -1 : Array.prototype.indexOf.call(scratch.root.getElementsByTagName('*'), el);
    return { ordinal: ordinal, n: n };
}

function pointOfPlace(unit, count, place) {
    var el, first = 0;
    if (place.ordinal < 0) {
        el = unit.parent;
        first = unit.inner ? 0 : unit.from;
    } else {
        var all = [];
        for (var i = 0; i < count; ++i) {
            var item = unit.parent.childNodes[(unit.inner ? 0 : unit.from) + i];
            if (item && item.nodeType === 1) all.push(item), all.push.apply(all, item.getElementsByTagName('*'));
        }
        el = all[place.ordinal];
        if (!el) return null;
    }
    var n = place.n, kids = el.childNodes;
    for (var k = first; k < kids.length; ++k) {
        var kid = kids[k];
        if (kid.nodeType === 1) {
            if (n === 0) return [el, k];
            n -= 1;
        } else if (kid.nodeType === 3) {
            if (n <= kid.data.length) return [kid, n];
            n -= kid.data.length;
        }
    }
    return [el, kids.length];
}

var lastReplacement = null; // how the last edit went in: 'history' or 'direct'

// The ways to put an edit of `unit` into the page, best first: only the part that differs, the
// block's content keeping its last or first character, the block together with a neighbouring block, the content whole.
function waysToReplace(unit) {
    var plan = [];
    if (!unit.inner) return [{ unit: unit, tries: ['all', 'node', 'keepLast', 'keepFirst'] }];
    plan.push({ unit: unit, tries: ['narrow', 'keepLast', 'keepFirst'] });
    var block = unit.parent, parent = block.parentNode;
    if (parent && parent.nodeType === 1 && block !== document.body && block !== document.documentElement) {
        var i = nodeIndex(block);
        // the block itself, its content selected or the block as a node
        plan.push({ unit: new EditUnit(parent, i, 1, false), tries: ['all', 'node'] });
        var small = function (n) { return n && n.nodeType === 1 && blockOf(n) === n && n.outerHTML.length < 100000; };
        if (small(block.previousElementSibling) && block.previousSibling === block.previousElementSibling)
            plan.push({ unit: new EditUnit(parent, i - 1, 2, false), tries: ['all'] });
        if (small(block.nextElementSibling) && block.nextSibling === block.nextElementSibling)
            plan.push({ unit: new EditUnit(parent, i, 2, false), tries: ['all'] });
    }
    plan.push({ unit: unit, tries: ['all'] });
    return plan;
}

// Works an edit out on a copy of `unit` and puts it into the page as one undoable step.
// `change(scratch)` edits scratch.root (it may run once for each way tried) and returns where the
// selection goes afterwards: a node of the copy to put the caret behind ({after}), or a range of
// the copy ({select}); false when there is nothing to change. Returns the live range then
// selected (null: nothing changed).
function editExactly(unit, change) {
    var plan = waysToReplace(unit);
    for (var step = 0; step < plan.length; ++step) {
        var last = step === plan.length - 1;
        var done = editOnce(plan[step].unit, change, plan[step].tries, last);
        if (done !== undefined) return done;
    }
    return null;
}

// One way of editExactly; undefined when that way did not take.
function editOnce(unit, change, tries, mayGoDirect) {
    var scratch = new Scratch(unit);
    var before = scratch.root.innerHTML;
    var where = change(scratch);
    if (where === false) return null;
    var target = null; // ranges of the copy follow its normalising
    if (where && where.select) {
        target = where.select;
    } else if (where && where.after && where.after.parentNode) {
        target = document.createRange();
        target.setStartAfter(where.after);
        target.collapse(true);
    }
    scratch.root.normalize();
    if (scratch.root.innerHTML === before) return null;
    var places = target && scratch.root.contains(target.startContainer) && scratch.root.contains(target.endContainer)
        ? [placeOf(scratch, target.startContainer, target.startOffset), placeOf(scratch, target.endContainer, target.endOffset)]
        : null;
    var held = handlesInside(unit);
    var tailCount = unit.parent.childNodes.length - unit.from - unit.count;
    lastReplacement = replaceUnit(scratch, tries, mayGoDirect);
    if (!lastReplacement) fail('ページを変更できませんでした');
    if (lastReplacement === 'none') return undefined;
    var count = unit.parent.childNodes.length - tailCount - unit.from; // the unit's nodes now
    followHandles(held, unit);
    var r = document.createRange();
    var a = places && pointOfPlace(unit, count, places[0]), b = places && pointOfPlace(unit, count, places[1]);
    if (a && b) {
        r.setStart(a[0], a[1]);
        r.setEnd(b[0], b[1]);
    } else {
        var lastNode = unit.parent.childNodes[(unit.inner ? 0 : unit.from) + count - 1];
        if (lastNode) r.setStartAfter(lastNode); else r.setStart(unit.parent, 0);
        r.collapse(true);
    }
    selectRange(r);
    return r;
}

// ---- changes worked out on the copy ----------------------------------------------------------

// A range's ends as they are now. Attempts that are undone leave live ranges collapsed where the
// content was taken out, while undo brings back the same nodes: so an edit keeps its ends fixed.
function frozen(r) {
    return { startContainer: r.startContainer, startOffset: r.startOffset, endContainer: r.endContainer,
             endOffset: r.endOffset, collapsed: r.collapsed };
}
function thawed(f) {
    var r = document.createRange();
    r.setStart(f.startContainer, f.startOffset);
    r.setEnd(f.endContainer, f.endOffset);
    return r;
}

// Deletes a range of the copy and moves the place where it was up to the level of the range's
// common ancestor: what goes there is not put inside elements that were only partly selected
// (they lose their formatting of it otherwise), and those left empty go.
function deleteToCommonLevel(r, stop) {
    var top = r.commonAncestorContainer;
    if (top.nodeType !== 1) top = top.parentNode;
    if (stop && top.contains(stop)) top = stop; // never out of the block the range starts in
    // Elements cut at either end that the deletion leaves without content go (an element that
    // was empty before stays).
    var partial = [];
    for (var n = r.startContainer; n && n !== top; n = n.parentNode)
        if (n.nodeType === 1) partial.push(n);
    for (n = r.endContainer; n && n !== top; n = n.parentNode)
        if (n.nodeType === 1 && partial.indexOf(n) < 0) partial.push(n);
    partial = partial.filter(function (el) { return !isEmptyInline(el); });
    var sc = r.startContainer, so = r.startOffset;
    r.deleteContents();
    // Deleting across elements leaves the range beside the start's ancestors; the start itself
    // stays in the copy, and the place goes back there.
    r.setStart(sc, so);
    r.collapse(true);
    for (;;) {
        var c = r.startContainer, o = r.startOffset;
        if (c === top || !c.parentNode) break;
        var size = c.nodeType === 3 ? c.data.length : c.childNodes.length;
        if (o === size) r.setStartAfter(c);
        else if (o === 0) r.setStartBefore(c);
        else break;
        r.collapse(true);
    }
    partial.forEach(function (el) {
        if (el.parentNode && !el.textContent.length && !el.querySelector('*')) el.remove();
    });
}

// Moves a collapsed range of the copy out of a ruby: nothing goes into a reading or its base.
function hoistOutOfRuby(r) {
    var c = r.startContainer;
    for (var el = c.nodeType === 1 ? c : c.parentNode; el && el.nodeType === 1; el = el.parentNode) {
        if (el.tagName !== 'RUBY' || !el.parentNode) continue;
        var head = document.createRange();
        head.setStart(el, 0);
        head.setEnd(r.startContainer, r.startOffset);
        if (head.toString() === '') r.setStartBefore(el); else r.setStartAfter(el);
        r.collapse(true);
    }
}

// Deletes the copy's range; a range across blocks joins what is left of its last block to its
// first, as deleting a selection does.
function deleteAcrossBlocks(r, startBlock, endBlock) {
    if (r.collapsed) return null;
    deleteToCommonLevel(r, startBlock);
    if (startBlock && endBlock && startBlock !== endBlock && !startBlock.contains(endBlock) &&
        !endBlock.contains(startBlock) && endBlock.parentNode) {
        var tail = fragmentOf(endBlock);
        endBlock.remove();
        return tail;
    }
    return null;
}

// Puts markup over the range (a caret: at it). The caret ends up behind the markup.
function replaceRangeWith(live, html, adjust) {
    var range = frozen(live);
    var unit = unitForRange(live);
    var startBlock = blockOf(range.startContainer), endBlock = blockOf(range.endContainer);
    return editExactly(unit, function (scratch) {
        var r = scratch.range(range);
        var sb = scratch.twinOf(startBlock), eb = scratch.twinOf(endBlock);
        var tail = deleteAcrossBlocks(r, sb, eb);
        hoistOutOfRuby(r);
        var frag = parseMarkup(html);
        if (adjust) adjust(frag);
        var last = frag.lastChild;
        // An empty block's placeholder line break goes once the block holds something (whatever
        // number of nodes goes in; one that ends in a line break of its own needs the placeholder).
        var holder = r.startContainer.nodeType === 1 ? r.startContainer : r.startContainer.parentNode;
        var placeholder = holder && holder.childNodes.length === 1 && holder.firstChild.nodeName === 'BR' &&
            last && last.nodeName !== 'BR' ? holder.firstChild : null;
        if (tail) {
            var end = document.createElement('span');
            frag.appendChild(end);
            r.insertNode(frag);
            end.parentNode.insertBefore(tail, end);
            end.remove();
        } else {
            r.insertNode(frag);
        }
        if (placeholder && placeholder.parentNode === holder && holder.lastChild === placeholder && holder.childNodes.length > 1)
            placeholder.remove();
        return { after: last };
    });
}

// Leaves of the range's content grouped by the block they stand in: the parts of a selection
// across paragraphs, each as a live range.
function blockParts(range) {
    var root = range.commonAncestorContainer;
    if (root.nodeType !== 1) root = root.parentNode;
    var parts = [], cur = null;
    var w = document.createTreeWalker(root, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT), n;
    function add(node, s, e) {
        var block = blockOf(node);
        if (!cur || cur.block !== block) {
            cur = { block: block, range: document.createRange() };
            cur.range.setStart(s[0], s[1]);
            parts.push(cur);
        }
        cur.range.setEnd(e[0], e[1]);
    }
    while ((n = w.nextNode())) {
        if (!range.intersectsNode(n)) continue;
        if (n.nodeType === 3) {
            var s = n === range.startContainer ? range.startOffset : 0;
            var e = n === range.endContainer ? range.endOffset : n.data.length;
            if (range.comparePoint(n, 0) < 0 && n !== range.startContainer) continue;
            if (s < e) add(n, [n, s], [n, e]);
        } else if (isObjectElement(n) || VOID_TAGS[n.tagName] === 1 && n.tagName !== 'BR') {
            var p = n.parentNode, i = nodeIndex(n);
            if (range.comparePoint(p, i) >= 0 && range.comparePoint(p, i + 1) <= 0) add(n, [p, i], [p, i + 1]);
        }
    }
    return parts.map(function (part) { return widenOverWholeInlines(part.range); });
}

// Wraps each block's part of the range in a copy of the wrapper (`open` + part + `close`).
function wrapParts(range, open, close) {
    var parts = blockParts(range).map(frozen);
    if (!parts.length) return null;
    var unit = unitForRange(range);
    return editExactly(unit, function (scratch) {
        var copies = parts.map(function (p) { return scratch.range(p); });
        var last = null;
        for (var i = copies.length - 1; i >= 0; --i) {
            var r = copies[i];
            var holder = document.createElement('div');
            holder.appendChild(r.cloneContents());
            var frag = parseMarkup(open + holder.innerHTML + close);
            var made = frag.lastChild;
            deleteToCommonLevel(r);
            r.insertNode(frag);
            if (!last) last = made;
        }
        // The caret stays at the end inside the last box, as the engine leaves it after a paste,
        // so the box's background commands find the box just made.
        if (!last || last.nodeType !== 1) return { after: last };
        var caret = document.createRange();
        caret.selectNodeContents(last);
        caret.collapse(false);
        return { select: caret };
    });
}

// ---- styles ----------------------------------------------------------------------------------

function cssName(name) {
    return name.indexOf('-') >= 0 ? name.toLowerCase() : name.replace(/[A-Z]/g, function (c) { return '-' + c.toLowerCase(); });
}

// Sets a style property by its script or CSS name; a value the engine does not take is an error.
function setStyle(el, name, value) {
    var prop = cssName(name);
    var text = str(value);
    if (!(name in document.body.style) && !CSS.supports(prop, 'inherit'))
        fail('スタイルのプロパティがありません: ' + name);
    el.style.setProperty(prop, text);
    if (text !== '' && el.style.getPropertyValue(prop) === '')
        fail('スタイルの値が無効です: ' + name + ' = "' + text + '"');
}

// Sets style properties ([name, value] pairs) on an element as one undoable step, keeping the
// selection where it was.
function restyle(el, pairs) {
    var probe = el.cloneNode(false);
    pairs.forEach(function (p) { setStyle(probe, p[0], p[1]); }); // checks names and values first
    setAttributesUndoably(el, { style: probe.getAttribute('style') });
}

function setAttributes(el, values) {
    Object.keys(values).forEach(function (name) {
        if (values[name] === null) el.removeAttribute(name); else el.setAttribute(name, values[name]);
    });
}

// Gives an element these attribute values (null: none) as one undoable step. Such a change does
// not touch the page's text, and putting its markup in again through the engine would cost as
// much as the page is long; so the element changes directly and the engine's history gets a
// stand-in step (see standInStep) that takes the change back and forward. Content that is not
// editable changes directly, off the history.
function setAttributesUndoably(el, values) {
    var before = {}, changed = false;
    Object.keys(values).forEach(function (name) {
        before[name] = el.getAttribute(name);
        if (before[name] !== values[name]) changed = true;
    });
    if (!changed) return;
    if (el.isConnected && isEditableNode(el))
        standInStep(function () { setAttributes(el, before); }, function () { setAttributes(el, values); });
    setAttributes(el, values);
}

// A step on the engine's undo history that stands in for a change the editor makes itself: one
// character typed into a small editing host of the editor's, put beside the page's content for
// that moment only, so neither the page's markup nor its layout is touched. Undoing or redoing the
// step reaches the host, which runs `undo` or `redo`, puts the selection back as it was before the
// change and tells the document's listeners of the history step. False when the engine would not
// take the step.
function standInStep(undo, redo) {
    var root = document.documentElement;
    if (!root) return false;
    var saved = currentRange();
    saved = saved ? frozen(saved) : null;
    var host = document.createElement('div');
    host.setAttribute('contenteditable', 'false');
    host.setAttribute('style', 'position: fixed; left: 0; top: 0; width: 1px; height: 1px; overflow: hidden; opacity: 0;');
    var field = host.appendChild(document.createElement('span'));
    field.setAttribute('contenteditable', 'true');
    field.setAttribute('spellcheck', 'false'); // nothing in it for the spelling checker to look at
    var taken = false;
    root.appendChild(host);
    try {
        var r = document.createRange();
        r.setStart(field, 0);
        selectRange(r);
        taken = document.execCommand('insertText', false, '-');
    } finally {
        host.remove();
        restoreSelection(saved);
    }
    if (!taken) return false;
    field.addEventListener('input', function (ev) {
        if (ev.inputType === 'historyUndo') undo();
        else if (ev.inputType === 'historyRedo') redo();
        else return;
        restoreSelection(saved);
        document.dispatchEvent(new InputEvent('input', { inputType: ev.inputType }));
    });
    return true;
}

function restoreSelection(saved) {
    if (!saved || !saved.startContainer.isConnected || !saved.endContainer.isConnected) return;
    try {
        selectRange(thawed(saved));
    } catch (e) { // its text has changed since: the selection stays where the engine put it
    }
}
