// ---- pasting ---------------------------------------------------------------------------

function escapeText(s) {
    return s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/\u00a0/g, '&nbsp;');
}

var STYLE_TAGS = { B: 1, STRONG: 1, I: 1, EM: 1, U: 1, S: 1, STRIKE: 1, FONT: 1, SUB: 1, SUP: 1, SPAN: 1 };

function isHighSurrogate(c) { return c >= 0xD800 && c <= 0xDBFF; }
function isLowSurrogate(c) { return c >= 0xDC00 && c <= 0xDFFF; }

function isStyleElement(el) {
    if (STYLE_TAGS[el.tagName] !== 1) return false;
    // A span is only a text style when it carries nothing but an inline text style.
    return el.tagName !== 'SPAN' ||
        (el.attributes.length === 1 && el.hasAttribute('style') && !/border|display/i.test(el.style.cssText));
}

// Markup of a text with the text-style elements around it, so the engine puts it back in the
// same style.
function styled(text, node) {
    if (!text) return '';
    var out = escapeText(text);
    for (var el = node.parentElement; el && isStyleElement(el); el = el.parentElement) {
        var shell = el.cloneNode(false);
        shell.innerHTML = out;
        out = shell.outerHTML;
    }
    return out;
}

function blockOf(node) {
    var el = node.nodeType === 1 ? node : node.parentElement;
    while (el && el.parentElement && el !== document.body) {
        var d = getComputedStyle(el).display;
        if (d !== 'inline' && d !== 'inline-block' && d !== 'contents' && d.indexOf('ruby') !== 0) break;
        el = el.parentElement;
    }
    return el || document.documentElement;
}

var markIds = new WeakMap();
var nextMark = 0;
function mark(el) {
    if (!markIds.has(el)) markIds.set(el, ++nextMark);
    return markIds.get(el);
}

// Each character of the block with the elements it stands in: other elements by identity,
// text-style elements by their markup (the engine may split and re-create those). Each entry
// also says where it is: its text node and offset, or the element.
function entries(block, skip) {
    var out = [];
    var w = document.createTreeWalker(block, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT), n;
    while ((n = w.nextNode())) {
        if (n === skip) continue;
        var isText = n.nodeType === 3;
        if (!isText && VOID_TAGS[n.tagName] !== 1 && OBJECT_TAGS[n.tagName] !== 1) continue;
        var chain = '';
        for (var el = n.parentElement; el && el !== block; el = el.parentElement)
            chain += isStyleElement(el) ? el.cloneNode(false).outerHTML : '#' + mark(el);
        if (isText) {
            for (var i = 0; i < n.data.length; ++i)
                out.push({ key: n.data[i] + '\u0001' + chain, ch: n.data[i], chain: chain, node: n, offset: i });
        } else {
            out.push({ key: '#' + mark(n) + '\u0001' + chain, ch: null, chain: chain, node: n, offset: -1 });
        }
    }
    return out;
}
function signature(block, skip) {
    return entries(block, skip).map(function (e) { return e.key; });
}

// How many entries of the block stand before the boundary point (c, o).
function entriesBefore(list, c, o) {
    var at = document.createRange();
    at.setStart(c, o);
    var k = 0;
    while (k < list.length) {
        var e = list[k];
        var inside = e.ch === null ? at.comparePoint(e.node.parentNode, nodeIndex(e.node) + 1) <= 0
                                   : at.comparePoint(e.node, e.offset + 1) <= 0;
        if (!inside) break;
        ++k;
    }
    return k;
}

// True when every character of `before` is still there, in its elements, around one inserted run.
function keptAround(before, after) {
    var p = 0, n = Math.min(before.length, after.length);
    while (p < n && before[p] === after[p]) ++p;
    var q = 0;
    while (q < n - p && before[before.length - 1 - q] === after[after.length - 1 - q]) ++q;
    return p + q >= before.length;
}

function sameOrBlank(was, now) {
    return was.key === now.key ||
        was.ch === ' ' && now.ch === '\u00a0' && was.chain === now.chain;
}

// The characters (null for a picture or other object) that markup puts in.
function expectedRun(html) {
    var t = document.createElement('template');
    t.innerHTML = html;
    var out = [], w = document.createTreeWalker(t.content, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT), n;
    while ((n = w.nextNode())) {
        if (n.nodeType === 3) for (var i = 0; i < n.data.length; ++i) out.push(n.data[i]);
        else if (VOID_TAGS[n.tagName] === 1 || OBJECT_TAGS[n.tagName] === 1) out.push(null);
    }
    return out;
}

// Checks that the engine put one run in exactly at index `at` of `before`, keeping everything
// around it in its elements. The engine turns ordinary blanks beside and inside the pasted
// run into no-break spaces; those are put back in place (same node, same length, so the
// engine's undo still restores the text it recorded). False when the paste landed elsewhere.
function landedAt(block, before, at, html) {
    if (!block.isConnected) return false;
    var after = entries(block);
    var run = after.length - before.length, i;
    if (run < 0) return false;
    for (i = 0; i < at; ++i)
        if (!sameOrBlank(before[i], after[i])) return false;
    for (i = at; i < before.length; ++i)
        if (!sameOrBlank(before[i], after[i + run])) return false;
    var fixes = [];
    for (i = 0; i < before.length; ++i) {
        var now = after[i < at ? i : i + run];
        if (before[i].ch === ' ' && now.ch === '\u00a0') fixes.push(now);
    }
    var want = expectedRun(html);
    if (want.length === run) {
        var ok = true;
        for (i = 0; i < run && ok; ++i) {
            var got = after[at + i];
            ok = got.ch === want[i] || want[i] === ' ' && got.ch === '\u00a0';
        }
        if (ok)
            for (i = 0; i < run; ++i)
                if (want[i] === ' ' && after[at + i].ch === '\u00a0') fixes.push(after[at + i]);
    }
    if (fixes.length) {
        var sel = document.getSelection();
        var keep = sel.rangeCount > 0 ? sel.getRangeAt(0).cloneRange() : null;
        var ends = keep && [keep.startContainer, keep.startOffset, keep.endContainer, keep.endOffset];
        fixes.forEach(function (f) { f.node.replaceData(f.offset, 1, ' '); });
        if (ends) { // replacing a character pulls a boundary right behind it back
            var r = document.createRange();
            r.setStart(ends[0], ends[1]);
            r.setEnd(ends[2], ends[3]);
            selectRange(r);
        }
    }
    return true;
}

function textNodes(block) {
    var list = [], w = document.createTreeWalker(block, NodeFilter.SHOW_TEXT), t;
    while ((t = w.nextNode())) list.push(t);
    return list;
}

function charBefore(t, o) {
    return isLowSurrogate(t.data.charCodeAt(o - 1)) && o > 1 && isHighSurrogate(t.data.charCodeAt(o - 2)) ? 2 : 1;
}
function charAfter(t, o) {
    return isHighSurrogate(t.data.charCodeAt(o)) && o + 1 < t.data.length ? 2 : 1;
}

// Ways to make a caret's selection non-empty: take the character before it or after it into
// the selection and paste it back with the markup. The first choice is the one that leaves
// the caret inside its text node.
function borrowings(caret, block) {
    var prev = null, next = null, i, t;
    var c = caret.startContainer, o = caret.startOffset;
    var nodes = textNodes(block);
    if (c.nodeType === 3 && o > 0) {
        prev = { node: c, end: o };
    } else {
        for (i = nodes.length - 1; i >= 0 && !prev; --i) {
            t = nodes[i];
            if (t !== c && t.data.length && caret.comparePoint(t, t.data.length) < 0) prev = { node: t, end: t.data.length };
        }
    }
    if (c.nodeType === 3 && o < c.data.length) {
        next = { node: c, start: o };
    } else {
        for (i = 0; i < nodes.length && !next; ++i) {
            t = nodes[i];
            if (t !== c && t.data.length && caret.comparePoint(t, 0) > 0) next = { node: t, start: 0 };
        }
    }
    var list = [];
    function back() {
        if (!prev) return;
        var r = document.createRange(), n = charBefore(prev.node, prev.end);
        r.setStart(prev.node, prev.end - n);
        r.setEnd(prev.node, prev.end);
        list.push({ range: r, before: prev.node.data.substring(prev.end - n, prev.end), after: '', node: prev.node,
                    path: pathOf(prev.node, block), start: prev.end - n, end: prev.end });
    }
    function fwd() {
        if (!next) return;
        var r = document.createRange(), n = charAfter(next.node, next.start);
        r.setStart(next.node, next.start);
        r.setEnd(next.node, next.start + n);
        list.push({ range: r, before: '', after: next.node.data.substring(next.start, next.start + n), node: next.node,
                    path: pathOf(next.node, block), start: next.start, end: next.start + n });
    }
    var len = c.nodeType === 3 ? c.data.length : 0;
    if (c.nodeType === 3 && o === 1 && len - o >= 2) { fwd(); back(); }
    else if (c.nodeType === 3 && o === len && len > 0) { back(); fwd(); }
    else if (c.nodeType === 3 && o === 0) { fwd(); back(); }
    else { back(); fwd(); }
    return list;
}

// Where a node sits, as child indices from the block, so it can be found again after undo.
function pathOf(node, block) {
    var path = [];
    for (var n = node; n && n !== block; n = n.parentNode) path.unshift(nodeIndex(n));
    return path;
}
function nodeAt(path, block) {
    var n = block;
    for (var i = 0; i < path.length && n; ++i) n = n.childNodes[path[i]];
    return n;
}

function insertHTML(html) {
    document.execCommand('styleWithCSS', false, 'false');
    return document.execCommand('insertHTML', false, html);
}

function selectionRangeOrDefault() {
    var sel = document.getSelection();
    return sel.rangeCount > 0 ? sel.getRangeAt(0).cloneRange() : defaultRange();
}

// Puts markup over the range as one edit on the engine's undo history. Over a non-empty
// selection the engine's insertHTML keeps the markup verbatim; at a caret it drops wrapper
// elements. So a caret takes a neighbouring character into the selection and pastes it back
// with the markup. Should the engine move that character to other elements, or put the
// markup anywhere but at the caret, the attempt is undone and the next one tried; the last
// resort is insertHTML at the caret itself.
function pasteOver(range, html) {
    if (!editable(range))
        return pasteByRange(range, html);
    var block, before, at;
    if (!range.collapsed) {
        block = blockOf(range.commonAncestorContainer);
        var all = entries(block);
        at = entriesBefore(all, range.startContainer, range.startOffset);
        before = all.slice(0, at).concat(all.slice(entriesBefore(all, range.endContainer, range.endOffset)));
        selectRange(range.cloneRange());
        if (!insertHTML(html))
            fail('貼り付けできませんでした');
        landedAt(block, before, at, html);
        return selectionRangeOrDefault();
    }
    block = blockOf(range.startContainer);
    var caretPath = pathOf(range.startContainer, block), caretOffset = range.startOffset;
    before = entries(block);
    at = entriesBefore(before, range.startContainer, range.startOffset);
    // Only a character right beside the caret can go along: one behind a picture would put
    // the markup on the far side of it.
    var tries = borrowings(range, block).filter(function (t) {
        var e = t.before ? before[at - 1] : before[at];
        return e && e.node === t.node && e.offset === (t.before ? t.end - 1 : t.start);
    });
    for (var i = 0; i < tries.length; ++i) {
        var t = tries[i];
        if (i > 0) {
            // The DOM is as it was; find the character again.
            var n = nodeAt(t.path, block);
            if (!n || n.nodeType !== 3) break;
            t.range.setStart(n, t.start);
            t.range.setEnd(n, t.end);
            t.node = n;
        }
        selectRange(t.range);
        if (!insertHTML(styled(t.before, t.node) + html + styled(t.after, t.node)))
            break;
        if (landedAt(block, before, at, html)) {
            if (t.after) // the caret stands behind the text put back; the paste ends before it
                document.getSelection().modify('move', 'backward', 'character');
            return selectionRangeOrDefault();
        }
        document.execCommand('undo');
    }
    // Next: a placeholder character typed at the caret, then replaced by the markup. Two steps
    // on the undo history, but the markup stays verbatim.
    placeCaret(block, caretPath, caretOffset, range.startContainer);
    if (document.execCommand('insertText', false, PLACEHOLDER)) {
        var sel = document.getSelection();
        if (sel.rangeCount > 0 && sel.getRangeAt(0).collapsed) {
            var end = sel.getRangeAt(0);
            var ph = end.startContainer;
            if (ph.nodeType === 3 && end.startOffset > 0 && ph.data[end.startOffset - 1] === PLACEHOLDER) {
                var r = document.createRange();
                r.setStart(ph, end.startOffset - 1);
                r.setEnd(ph, end.startOffset);
                selectRange(r);
                if (insertHTML(html) && landedAt(block, before, at, html))
                    return selectionRangeOrDefault();
                document.execCommand('undo');
            }
        }
        document.execCommand('undo');
    }
    placeCaret(block, caretPath, caretOffset, range.startContainer);
    if (!insertHTML(html))
        fail('貼り付けできませんでした');
    landedAt(block, before, at, html);
    return selectionRangeOrDefault();
}

var PLACEHOLDER = '\u2063';

function placeCaret(block, path, offset, fallback) {
    var c = nodeAt(path, block) || fallback;
    var r = document.createRange();
    r.setStart(c, Math.min(offset, c.nodeType === 3 ? c.data.length : c.childNodes.length));
    selectRange(r);
}

// Outside editable content there is no undo history to keep: insert the nodes directly.
function pasteByRange(range, html) {
    var r = range.cloneRange();
    var frag = r.createContextualFragment(html);
    var last = frag.lastChild;
    r.deleteContents();
    r.insertNode(frag);
    if (last && last.parentNode) {
        r.setStartAfter(last);
        r.collapse(true);
    } else {
        r.collapse(false);
    }
    return r;
}

// ---- styles ----------------------------------------------------------------------------

function cssName(name) {
    return name.indexOf('-') >= 0 ? name.toLowerCase() : name.replace(/[A-Z]/g, function (c) { return '-' + c.toLowerCase(); });
}

// Sets a style property by its script or CSS name; a value the engine does not take is an error.
function setStyle(el, name, value) {
    var prop = cssName(name);
    var text = str(value);
    if (!(name in el.style) && !CSS.supports(prop, 'inherit'))
        fail('スタイルのプロパティがありません: ' + name);
    el.style.setProperty(prop, text);
    if (text !== '' && el.style.getPropertyValue(prop) === '')
        fail('スタイルの値が無効です: ' + name + ' = "' + text + '"');
}

// A style change on an element of the editable page is one edit on the engine's undo history:
// the element is replaced by a copy with the new style through insertHTML (verbatim over a
// non-empty selection). The body, the root, elements outside editable content, and any case
// where the engine does not put the copy in exactly, take the style directly (not undoable).
function editStyle(el, name, value) {
    var copy = el.cloneNode(true);
    setStyle(copy, name, value); // checks the name and value without touching the page
    if (copy.outerHTML === el.outerHTML) return;
    var parent = el.parentElement, wasConnected = el.isConnected;
    if (el === document.body || !parent || parent === document.documentElement || !el.isConnected ||
        !(document.designMode === 'on' || parent.isContentEditable) || !replaceUndoably(el, copy.outerHTML)) {
        if (wasConnected && !el.isConnected) // an undone attempt did not give the element back
            fail('スタイルを変更できませんでした');
        setStyle(el, name, value);
    }
}

function replaceUndoably(el, html) {
    var container = blockOf(el.parentElement);
    var tag = el.tagName;
    var others = Array.prototype.filter.call(container.getElementsByTagName(tag), function (x) { return x !== el; });
    function outside(skip) { return entries(container).filter(function (e) { return !skip.contains(e.node); }); }
    var before = outside(el);
    var sel = document.getSelection();
    var saved = sel.rangeCount > 0 ? sel.getRangeAt(0).cloneRange() : null; // live: follows the edit
    var inner = saved && el.contains(saved.startContainer) && el.contains(saved.endContainer)
        ? [pathOf(saved.startContainer, el), saved.startOffset, pathOf(saved.endContainer, el), saved.endOffset] : null;
    // As with resizing: the engine keeps things most exactly when the text beside the element
    // goes along; the element alone is the second try.
    var now = null, after = null, placeholder = null;
    for (var attempt = 0; attempt < 2 && !after; ++attempt) {
        var prev = el.previousSibling, next = el.nextSibling;
        var withText = attempt === 0;
        var r = document.createRange(), prefix = '', suffix = '';
        if (withText && prev && prev.nodeType === 3) { r.setStart(prev, 0); prefix = escapeText(prev.data); }
        else r.setStartBefore(el);
        if (withText && next && next.nodeType === 3) { r.setEnd(next, next.data.length); suffix = escapeText(next.data); }
        else r.setEndAfter(el);
        if (withText && !prefix && !suffix) continue;
        selectRange(r);
        now = null;
        if (insertHTML(prefix + html + suffix) && container.isConnected) {
            var found = container.getElementsByTagName(tag);
            for (var i = 0; i < found.length && !now; ++i)
                if (others.indexOf(found[i]) < 0) now = found[i];
        }
        if (now && now.outerHTML === html) {
            // The engine may end the block with a placeholder line break behind an
            // inline box; the page had none, so it goes again below.
            var tail = container.lastChild;
            placeholder = tail && tail.nodeName === 'BR' && !before.some(function (b) { return b.node === tail; }) ? tail : null;
            after = outside(now).filter(function (e) { return e.node !== placeholder; });
            if (after.length !== before.length || !before.every(function (b, k) { return sameOrBlank(b, after[k]); }))
                after = null;
        }
        if (!after) {
            document.execCommand('undo');
            if (!el.isConnected) break;
        }
    }
    if (!after) {
        if (saved) selectRange(saved);
        return false;
    }
    if (placeholder) placeholder.remove();
    before.forEach(function (b, k) {
        if (b.ch === ' ' && after[k].ch === '\u00a0') after[k].node.replaceData(after[k].offset, 1, ' ');
    });
    // Handles to the element and to nodes inside it go on with their copies.
    byId.forEach(function (entry, id) {
        if (!entry.obj || typeof entry.obj !== 'object' || entry.obj.nodeType === undefined || !el.contains(entry.obj)) return;
        var twin = nodeAt(pathOf(entry.obj, el), now);
        if (!twin) return;
        var known = idOf.get(entry.kind);
        if (known) { known.delete(entry.obj); known.set(twin, id); }
        entry.obj = twin;
    });
    if (inner) {
        var a = nodeAt(inner[0], now), b = nodeAt(inner[2], now);
        if (a && b) {
            var back = document.createRange();
            back.setStart(a, inner[1]);
            back.setEnd(b, inner[3]);
            selectRange(back);
        }
    } else if (saved) {
        selectRange(saved);
    }
    return true;
}
