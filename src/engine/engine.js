// The editor's side of the document object model. It runs in the editor's isolated world of each
// document, keeps the objects that C++ handles refer to, and answers the bridge's calls.
//
// A call is __folio.call(id, method, args) and answers a text as it is, {v: value} for any other
// value, {o: id, k: kind} for an object, or {e: message}. Ids carry a random per-document epoch so a handle from a page that has been
// left is recognised as stale instead of reaching an unrelated object.
(function () {
    'use strict';
    if (typeof window.__folio === 'object')
        return;

    var SPAN = 0x1000000; // objects per document
    var EPOCH = 1 + Math.floor(Math.random() * 0x0FFFFFFF);
    var NOT_SUPPORTED = 'Interface はサポートされていません';
    var next = 0;
    var byId = new Map();
    var idOf = new Map(); // kind -> WeakMap(object -> id), so one object keeps one id

    function Ref(kind, obj) { this.kind = kind; this.obj = obj; }
    function ref(kind, obj) { return obj === null || obj === undefined ? null : new Ref(kind, obj); }

    function register(kind, obj) {
        var known = idOf.get(kind);
        if (!known) { known = new WeakMap(); idOf.set(kind, known); }
        if (typeof obj === 'object' && known.has(obj))
            return known.get(obj);
        if (next + 1 >= SPAN)
            throw new Error('too many objects in one document');
        var id = EPOCH * SPAN + (++next);
        byId.set(id, { kind: kind, obj: obj });
        if (typeof obj === 'object')
            known.set(obj, id);
        return id;
    }

    function fail(message) { throw new FolioError(message); }
    function FolioError(message) { this.message = message; }

    function lookup(id) {
        if (Math.floor(id / SPAN) !== EPOCH)
            fail('このオブジェクトは前のページのものです (ページが切り替わりました)');
        var entry = byId.get(id);
        if (!entry)
            fail('不明なオブジェクトです');
        return entry;
    }

    // ---- object elements and selections ---------------------------------------------------

    var OBJECT_TAGS = { IMG: 1, VIDEO: 1, IFRAME: 1, OBJECT: 1, EMBED: 1, INPUT: 1, SELECT: 1, TEXTAREA: 1,
                        TABLE: 1 };
    // A click on these selects the element itself (a click in a table edits its cells instead).
    var CLICK_TAGS = { IMG: 1, VIDEO: 1, OBJECT: 1, EMBED: 1, INPUT: 1, SELECT: 1, TEXTAREA: 1 };
    var VOID_TAGS = { AREA: 1, BASE: 1, BR: 1, COL: 1, EMBED: 1, HR: 1, IMG: 1, INPUT: 1, LINK: 1, META: 1,
                      SOURCE: 1, TRACK: 1, WBR: 1 };

    function isObjectElement(node) {
        return !!node && node.nodeType === 1 && OBJECT_TAGS[node.tagName.toUpperCase()] === 1;
    }

    function nodeIndex(node) {
        var i = 0;
        while ((node = node.previousSibling)) ++i;
        return i;
    }

    // The one object element a range wraps, or null. Ends that sit at the edge of the
    // neighbouring text nodes count as the element's own edges.
    function wrappedObject(range) {
        var sc = range.startContainer, so = range.startOffset;
        var ec = range.endContainer, eo = range.endOffset;
        if (sc.nodeType === 3 && so === sc.length && sc.parentNode) { so = nodeIndex(sc) + 1; sc = sc.parentNode; }
        if (ec.nodeType === 3 && eo === 0 && ec.parentNode) { eo = nodeIndex(ec); ec = ec.parentNode; }
        if (sc !== ec || sc.nodeType !== 1 || eo - so !== 1)
            return null;
        var child = sc.childNodes[so];
        return isObjectElement(child) ? child : null;
    }

    function coversContents(r, el) {
        var c = document.createRange();
        c.selectNodeContents(el);
        c = tightened(c);
        return r.compareBoundaryPoints(Range.START_TO_START, c) <= 0 && r.compareBoundaryPoints(Range.END_TO_END, c) >= 0;
    }

    function isInline(el) {
        return getComputedStyle(el).display.indexOf('inline') === 0;
    }

    // Moves a range's ends off the edges of text and inline elements, towards the text it
    // covers: a selection that starts at the end of "ab" in "ab<b>cd</b>" starts at "cd".
    // Blocks are never crossed, so a selected paragraph break stays selected.
    function tightened(range) {
        var r = range.cloneRange();
        if (r.collapsed) return r;
        function inlineNode(n) { return n.nodeType === 3 || n.nodeType === 1 && !isObjectElement(n) && VOID_TAGS[n.tagName] !== 1 && isInline(n); }
        function size(n) { return n.nodeType === 3 ? n.data.length : n.childNodes.length; }
        var sc = r.startContainer, so = r.startOffset, ec = r.endContainer, eo = r.endOffset, child;
        for (var guard = 0; guard < 1000; ++guard) {
            if (so === size(sc) && inlineNode(sc) && sc.parentNode) { so = nodeIndex(sc) + 1; sc = sc.parentNode; continue; }
            child = sc.nodeType === 1 ? sc.childNodes[so] : null;
            if (child && inlineNode(child)) { sc = child; so = 0; continue; }
            break;
        }
        for (guard = 0; guard < 1000; ++guard) {
            if (eo === 0 && inlineNode(ec) && ec.parentNode) { eo = nodeIndex(ec); ec = ec.parentNode; continue; }
            child = ec.nodeType === 1 ? ec.childNodes[eo - 1] : null;
            if (child && inlineNode(child)) { ec = child; eo = size(child); continue; }
            break;
        }
        var t = document.createRange();
        t.setStart(sc, so);
        t.setEnd(ec, eo);
        return t.collapsed ? r : t;
    }

    // A selection that covers all the text of inline elements (a whole bold word) takes those
    // elements in, so its markup keeps their formatting and a paste replaces them whole.
    function widened(range) {
        var r = tightened(range);
        if (r.collapsed) return r;
        for (;;) {
            var c = r.commonAncestorContainer;
            var el = c.nodeType === 1 ? c : c.parentElement;
            if (el && c.nodeType === 1 && r.startContainer === el && r.endContainer === el && r.endOffset - r.startOffset === 1) {
                // The range is one whole node already: look at its parent next.
                el = el.childNodes[r.startOffset];
                if (el.nodeType !== 1 || !el.parentElement) break;
                el = el.parentElement;
            }
            if (!el || el === document.body || el === document.documentElement || !isInline(el) || !coversContents(r, el))
                break;
            r.selectNode(el);
        }
        return r;
    }

    // The innermost element around all of the range (for a range that is one whole element, that
    // element, or its only child element when that holds all of it).
    function enclosingElement(r) {
        var el;
        if (!r.collapsed && r.startContainer === r.endContainer && r.startContainer.nodeType === 1 &&
            r.endOffset - r.startOffset === 1 && r.startContainer.childNodes[r.startOffset].nodeType === 1) {
            el = r.startContainer.childNodes[r.startOffset];
        } else {
            var n = r.commonAncestorContainer;
            el = n.nodeType === 1 ? n : n.parentElement;
        }
        while (!r.collapsed && el && el.children.length === 1 && el.childNodes.length === 1 && !isObjectElement(el))
            el = el.firstElementChild;
        return el;
    }

    function currentRange() {
        var sel = document.getSelection();
        return sel && sel.rangeCount > 0 ? sel.getRangeAt(0) : null;
    }

    function selectionType() {
        var r = currentRange();
        if (!r || r.collapsed)
            return 'None';
        return wrappedObject(r) ? 'Control' : 'Text';
    }

    function selectRange(range) {
        var sel = document.getSelection();
        sel.removeAllRanges();
        sel.addRange(range);
    }

    function selectElement(el) {
        var r = document.createRange();
        r.selectNode(el);
        selectRange(r);
    }

    function defaultRange() {
        var r = document.createRange();
        var root = document.body || document.documentElement;
        if (root) r.setStart(root, 0);
        r.collapse(true);
        return r;
    }

    function editable(range) {
        if (document.designMode === 'on') return true;
        var n = range.startContainer;
        var el = n.nodeType === 1 ? n : n.parentElement;
        return !!el && el.isContentEditable;
    }

    // ---- object selection by click --------------------------------------------------------

    function onMouseDown(ev) {
        if (document.designMode !== 'on' || ev.button !== 0 && ev.button !== 2)
            return;
        var el = ev.target;
        if (!el || el.nodeType !== 1 || CLICK_TAGS[el.tagName.toUpperCase()] !== 1)
            return;
        // The engine would put the caret beside the picture; the editor selects the object itself.
        ev.preventDefault();
        selectElement(el);
    }

    function installListeners() {
        document.addEventListener('mousedown', onMouseDown, true);
    }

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

    // ---- methods by kind -------------------------------------------------------------------

    function str(v) { return v === null || v === undefined ? '' : String(v); }

    function docOpen(entry) {
        if (!entry.open) {
            document.open();
            entry.open = true;
            // Opening a document drops its listeners; the editor's own come back at once.
            installListeners();
        }
    }

    var methods = {
        document: {
            designMode: function () { return document.designMode === 'on' ? 'On' : 'Off'; },
            setDesignMode: function (e, a) {
                var v = str(a[0]).toLowerCase();
                if (v === 'inherit') v = 'off';
                if (v !== 'on' && v !== 'off')
                    fail('designMode に設定できない値です: "' + str(a[0]) + '"');
                document.designMode = v;
            },
            queryCommandSupported: function (e, a) { return commands.supported(str(a[0])); },
            execCommand: function (e, a) { return commands.exec(str(a[0]), !!a[1], a.length > 2, a[2]); },
            selection: function () { return ref('selection', document); },
            body: function () { return ref('element', document.body); },
            documentElement: function () { return ref('element', document.documentElement); },
            getElementsByTagName: function (e, a) { return ref('collection', document.getElementsByTagName(str(a[0]))); },
            getElementById: function (e, a) { return ref('element', document.getElementById(str(a[0]))); },
            clear: function (e) { docOpen(e); },
            write: function (e, a) { docOpen(e); document.write(str(a[0])); },
            close: function (e) {
                if (e.open) { document.close(); e.open = false; }
                else document.close();
            },
            parentWindow: function () { return ref('window', window); },
        },
        window: {
            setProperty: function (e, a) { window[str(a[0])] = a[1] === undefined ? null : a[1]; },
        },
        selection: {
            type: function () { return selectionType(); },
            createRange: function () {
                var r = currentRange();
                if (r && !r.collapsed) {
                    var obj = wrappedObject(r);
                    if (obj) return ref('controlrange', { items: [obj] });
                }
                return ref('txtrange', { range: r ? widened(r) : defaultRange() });
            },
        },
        txtrange: {
            htmlText: function (e) {
                if (e.obj.range.collapsed) return '';
                var div = document.createElement('div');
                div.appendChild(e.obj.range.cloneContents());
                return div.innerHTML;
            },
            text: function (e) { return e.obj.range.toString(); },
            parentElement: function (e) {
                var r = e.obj.range;
                var obj = wrappedObject(r);
                return ref('element', obj || enclosingElement(tightened(r)));
            },
            pasteHTML: function (e, a) { e.obj.range = pasteOver(e.obj.range, str(a[0])); },
            select: function (e) { selectRange(e.obj.range.cloneRange()); },
            collapse: function (e, a) { e.obj.range.collapse(a.length === 0 || !!a[0]); },
            moveToElementText: function (e, a) {
                var el = a[0];
                if (!el || el.nodeType !== 1)
                    fail('要素がありません');
                var r = document.createRange();
                // An element without content (a picture) is taken whole, so the range's end is behind it.
                if (VOID_TAGS[el.tagName.toUpperCase()] === 1 || isObjectElement(el) && !el.firstChild)
                    r.selectNode(el);
                else
                    r.selectNodeContents(el);
                e.obj.range = r;
            },
        },
        controlrange: {
            length: function (e) { return e.obj.items.length; },
            item: function (e, a) {
                var i = Number(a[0]);
                if (!(i >= 0 && i < e.obj.items.length))
                    fail('インデックスが範囲外です: ' + a[0]);
                return ref('element', e.obj.items[i]);
            },
        },
        element: {
            tagName: function (e) { return e.obj.tagName.toUpperCase(); },
            parentElement: function (e) { return ref('element', e.obj.parentElement); },
            style: function (e) { return ref('style', e.obj); },
            outerHTML: function (e) { return e.obj.outerHTML; },
            innerHTML: function (e) { return e.obj.innerHTML; },
            getAttribute: function (e, a) { return str(e.obj.getAttribute(str(a[0]))); },
            setAttribute: function (e, a) { e.obj.setAttribute(str(a[0]), str(a[1])); },
            removeAttribute: function (e, a) { e.obj.removeAttribute(str(a[0])); },
            insertAdjacentHTML: function (e, a) { e.obj.insertAdjacentHTML(str(a[0]), str(a[1])); },
        },
        style: {
            cssText: function (e) { return e.obj.style.cssText; },
            setBackgroundColor: function (e, a) { editStyle(e.obj, 'backgroundColor', a[0]); },
            setBackgroundImage: function (e, a) { editStyle(e.obj, 'backgroundImage', a[0]); },
            setAttribute: function (e, a) { editStyle(e.obj, str(a[0]), a[1]); },
        },
        collection: {
            length: function (e) { return e.obj.length; },
            item: function (e, a) {
                var i = Number(a[0]);
                return ref('element', Number.isInteger(i) && i >= 0 ? e.obj.item(i) : null);
            },
        },
    };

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

    // ---- commands --------------------------------------------------------------------------

    var commands = {
        // Commands the layer supplies itself: name (lower case) -> function(value).
        own: {
            enableobjectresizing: function (value) {
                resizing.enabled = value === undefined || (!!value && String(value).toLowerCase() !== 'false');
                return true;
            },
        },
        ownCommand: function (id) {
            var key = id.toLowerCase();
            return Object.prototype.hasOwnProperty.call(commands.own, key) ? commands.own[key] : null;
        },
        supported: function (id) {
            if (commands.ownCommand(id)) return true;
            return document.queryCommandSupported(id);
        },
        exec: function (id, showUI, hasValue, value) {
            var own = commands.ownCommand(id);
            if (own) return own(hasValue ? value : undefined) !== false;
            if (!document.queryCommandSupported(id))
                fail('コマンドはサポートされていません: ' + id);
            document.execCommand('styleWithCSS', false, 'false');
            return hasValue ? document.execCommand(id, showUI, str(value)) : document.execCommand(id, showUI);
        },
    };

    // ---- object resizing -------------------------------------------------------------------
    // The handles are drawn by the C++ side over the view; nothing of them enters the document.
    // While a handle is dragged the picture's style follows directly; on release that is put
    // back and the new size goes in as one engine edit, so undo restores the old size.

    var resizing = { enabled: false, target: null, original: null };

    function resizeTarget() {
        if (!resizing.enabled || document.designMode !== 'on') return null;
        var r = currentRange();
        if (!r || r.collapsed) return null;
        var el = wrappedObject(r);
        return el && el.tagName === 'IMG' ? el : null;
    }

    function rectOf(el) {
        var b = el.getBoundingClientRect();
        return { x: b.left, y: b.top, w: b.width, h: b.height };
    }

    function restoreTarget() {
        var el = resizing.target;
        if (el) {
            if (resizing.original === null) el.removeAttribute('style');
            else el.setAttribute('style', resizing.original);
        }
        resizing.target = null;
        resizing.original = null;
        return el;
    }

    var resize = {
        // The rectangle (CSS pixels of the viewport) of the picture that handles should frame.
        query: function () {
            var el = resizing.target || resizeTarget();
            return el ? rectOf(el) : null;
        },
        begin: function () {
            restoreTarget();
            var el = resizeTarget();
            if (!el) return null;
            resizing.target = el;
            resizing.original = el.getAttribute('style');
            return rectOf(el);
        },
        preview: function (w, h) {
            var el = resizing.target;
            if (!el) return null;
            el.style.width = Math.max(1, Math.round(w)) + 'px';
            el.style.height = Math.max(1, Math.round(h)) + 'px';
            return rectOf(el);
        },
        cancel: function () { restoreTarget(); },
        // The new size goes in by replacing the picture with insertHTML, which may turn spaces
        // beside it into no-break spaces; so the picture is first replaced together with the
        // text beside it, and only when that does not leave the text as it was, alone.
        commit: function (w, h) {
            var el = restoreTarget();
            if (!el || !el.isConnected) return null;
            var copy = el.cloneNode(false);
            copy.style.width = Math.max(1, Math.round(w)) + 'px';
            copy.style.height = Math.max(1, Math.round(h)) + 'px';
            var html = copy.outerHTML;
            var block = blockOf(el);
            var others = Array.prototype.slice.call(block.getElementsByTagName('IMG')).filter(function (i) { return i !== el; });
            var before = signature(block, el);
            var now = null;
            for (var attempt = 0; attempt < 2 && !now; ++attempt) {
                var last = attempt === 1;
                var prev = el.previousSibling, next = el.nextSibling;
                var r = document.createRange();
                var prefix = '', suffix = '';
                if (!last && prev && prev.nodeType === 3) { r.setStart(prev, 0); prefix = escapeText(prev.data); }
                else r.setStartBefore(el);
                if (!last && next && next.nodeType === 3) { r.setEnd(next, next.data.length); suffix = escapeText(next.data); }
                else r.setEndAfter(el);
                if (!last && !prefix && !suffix) continue;
                selectRange(r);
                if (!insertHTML(prefix + html + suffix)) return null;
                var imgs = block.isConnected ? block.getElementsByTagName('IMG') : [];
                for (var i = 0; i < imgs.length && !now; ++i)
                    if (others.indexOf(imgs[i]) < 0) now = imgs[i];
                if (!last && !(now && keptAround(before, signature(block, now)) && signature(block, now).length === before.length)) {
                    now = null;
                    document.execCommand('undo');
                    if (!el.isConnected) return null;
                }
            }
            if (!now) return null;
            selectElement(now);
            return rectOf(now);
        },
    };

    // ---- the call entry --------------------------------------------------------------------

    function decodeArg(a) {
        if (a !== null && typeof a === 'object' && typeof a.$o === 'number') {
            if (a.$o === 0) return null;
            return lookup(a.$o).obj;
        }
        return a;
    }

    function answer(value) {
        if (typeof value === 'string')
            return value; // as it is: a big text crosses fastest on its own
        if (value instanceof Ref)
            return { o: register(value.kind, value.obj), k: value.kind };
        return { v: value === undefined ? null : value };
    }

    function call(id, name, args) {
        try {
            if (id === 0) {
                if (name === 'document') return answer(ref('document', document));
                fail('不明な呼び出しです: ' + name);
            }
            var entry = lookup(id);
            var table = methods[entry.kind];
            var m = table && Object.prototype.hasOwnProperty.call(table, name) ? table[name] : null;
            if (!m)
                fail(NOT_SUPPORTED);
            if (entry.kind === 'document' && !entry.state) entry.state = {};
            return answer(m(entry.kind === 'document' ? entry.state : entry, (args || []).map(decodeArg)));
        } catch (err) {
            if (err instanceof FolioError) return { e: err.message };
            return { e: (err && err.name ? err.name + ': ' : '') + (err && err.message !== undefined ? err.message : String(err)) };
        }
    }

    window.__folio = {
        call: call,
        commands: commands,
        resize: resize,
        selectElement: selectElement,
        selectRange: selectRange,
        selectionType: selectionType,
        wrappedObject: wrappedObject,
    };
    installListeners();
})();
