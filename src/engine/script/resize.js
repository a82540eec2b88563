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
