// ---- methods by kind -------------------------------------------------------------------

var documentState = { open: false };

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
        // One toolbar command's whole work: toolbar(name, args...).
        toolbar: function (e, a) {
            var name = str(a[0]);
            if (!Object.prototype.hasOwnProperty.call(toolbar, name)) fail('不明なコマンドです: ' + name);
            return toolbar[name].apply(null, a.slice(1));
        },
        prepareCompletedPage: function (e, a) { return prepareCompletedPage(!!a[0], str(a[1])); },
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
            return ref('txtrange', { range: r ? textRangeOf(r) : defaultRange() });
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
            return ref('element', obj || enclosingElement(tightenRange(r)));
        },
        pasteHTML: function (e, a) { e.obj.range = pasteMarkup(e.obj.range, str(a[0])); },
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
        // Given a part size a[0], a longer markup is kept and only its length answered; the text
        // then crosses in parts (markupPart), so that the window stays painted between them and no
        // one call grows with the page.
        outerHTML: function (e, a) {
            var text = e.obj.outerHTML;
            e.markup = null;
            if (a.length === 0 || text.length <= a[0]) return text;
            e.markup = text;
            return text.length;
        },
        markupPart: function (e, a) {
            if (typeof e.markup !== 'string') fail('マークアップの続きがありません');
            var part = e.markup.substr(a[0], a[1]);
            if (a[0] + a[1] >= e.markup.length) e.markup = null;
            return part;
        },
        innerHTML: function (e) { return e.obj.innerHTML; },
        getAttribute: function (e, a) { return str(e.obj.getAttribute(str(a[0]))); },
        setAttribute: function (e, a) { e.obj.setAttribute(str(a[0]), str(a[1])); },
        removeAttribute: function (e, a) { e.obj.removeAttribute(str(a[0])); },
        insertAdjacentHTML: function (e, a) { e.obj.insertAdjacentHTML(str(a[0]), str(a[1])); },
    },
    style: {
        cssText: function (e) { return e.obj.style.cssText; },
        setBackgroundColor: function (e, a) { restyle(e.obj, [['backgroundColor', a[0]]]); },
        setBackgroundImage: function (e, a) { restyle(e.obj, [['backgroundImage', a[0]]]); },
        setAttribute: function (e, a) { restyle(e.obj, [[str(a[0]), a[1]]]); },
    },
    collection: {
        length: function (e) { return e.obj.length; },
        item: function (e, a) {
            var i = Number(a[0]);
            return ref('element', Number.isInteger(i) && i >= 0 ? e.obj.item(i) : null);
        },
    },
};
