// The editor's side of the document object model. It runs in the editor's isolated world of each
// document, keeps the objects that C++ handles refer to, and answers the bridge's calls.
//
// A call is __folio.call(id, method, args) and answers {v: value}, {o: id, k: kind} for an object,
// or {e: message}. Ids carry a random per-document epoch so a handle from a page that has been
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
        hooks.objectSelected(el, ev);
    }

    var hooks = { objectSelected: function () {}, afterOpen: function () {} };

    function installListeners() {
        document.addEventListener('mousedown', onMouseDown, true);
    }

    // ---- pasting ---------------------------------------------------------------------------

    function escapeText(s) {
        return s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/\u00a0/g, '&nbsp;');
    }

    function isHighSurrogate(c) { return c >= 0xD800 && c <= 0xDBFF; }
    function isLowSurrogate(c) { return c >= 0xDC00 && c <= 0xDFFF; }

    // Puts markup over the range as one edit on the engine's undo history. At a caret inside text
    // the engine's insertHTML drops wrapper elements; over a non-empty selection it keeps them.
    // So a caret next to a character takes that character into the selection and pastes it back
    // in front of (or behind) the markup, which leaves the text as it was and the markup verbatim.
    function pasteOver(range, html) {
        if (!editable(range))
            return pasteByRange(range, html);
        var r = range.cloneRange();
        var after = ''; // text to put back behind the markup
        var before = '';
        if (r.collapsed && r.startContainer.nodeType === 3) {
            var t = r.startContainer, o = r.startOffset, s = t.data;
            if (o > 0) {
                var n = isLowSurrogate(s.charCodeAt(o - 1)) && o > 1 && isHighSurrogate(s.charCodeAt(o - 2)) ? 2 : 1;
                r.setStart(t, o - n);
                before = s.substring(o - n, o);
            } else if (o < s.length) {
                var m = isHighSurrogate(s.charCodeAt(o)) && o + 1 < s.length ? 2 : 1;
                r.setEnd(t, o + m);
                after = s.substring(o, o + m);
            }
        }
        selectRange(r);
        var ok = document.execCommand('insertHTML', false, escapeText(before) + html + escapeText(after));
        if (!ok)
            fail('貼り付けできませんでした');
        var sel = document.getSelection();
        if (after && sel.rangeCount > 0) {
            // The caret stands behind the text put back; the paste ends before it.
            sel.modify('move', 'backward', 'character');
        }
        return sel.rangeCount > 0 ? sel.getRangeAt(0).cloneRange() : defaultRange();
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
            hooks.afterOpen();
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
                return ref('txtrange', { range: r ? r.cloneRange() : defaultRange() });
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
                if (obj) return ref('element', obj);
                var n = r.commonAncestorContainer;
                return ref('element', n.nodeType === 1 ? n : n.parentElement);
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
            setBackgroundColor: function (e, a) { setStyle(e.obj, 'backgroundColor', a[0]); },
            setBackgroundImage: function (e, a) { setStyle(e.obj, 'backgroundImage', a[0]); },
            setAttribute: function (e, a) { setStyle(e.obj, str(a[0]), a[1]); },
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

    // ---- commands --------------------------------------------------------------------------

    var commands = {
        own: {}, // commands the layer supplies itself: name (lower case) -> function(value)
        supported: function (id) {
            if (commands.own[id.toLowerCase()]) return true;
            return document.queryCommandSupported(id);
        },
        exec: function (id, showUI, hasValue, value) {
            var own = commands.own[id.toLowerCase()];
            if (own) return own(hasValue ? value : undefined) !== false;
            if (!document.queryCommandSupported(id))
                fail('コマンドはサポートされていません: ' + id);
            document.execCommand('styleWithCSS', false, 'false');
            return hasValue ? document.execCommand(id, showUI, str(value)) : document.execCommand(id, showUI);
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
        hooks: hooks,
        selectElement: selectElement,
        selectRange: selectRange,
        selectionType: selectionType,
        wrappedObject: wrappedObject,
    };
    installListeners();
})();
