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
    // The new size goes in as one exact edit of the picture's paragraph.
    commit: function (w, h) {
        var el = restoreTarget();
        if (!el || !el.isConnected) return null;
        var width = Math.max(1, Math.round(w)), height = Math.max(1, Math.round(h));
        var units = unitsForElement(el);
        var done = null;
        for (var i = 0; i < units.length && !done; ++i) {
            done = editExactly(units[i], function (scratch) {
                var twin = scratch.twin(el);
                twin.style.width = width + 'px';
                twin.style.height = height + 'px';
                // The saved size is one truth: size attributes the picture has follow its style.
                if (twin.hasAttribute('width')) twin.setAttribute('width', String(width));
                if (twin.hasAttribute('height')) twin.setAttribute('height', String(height));
                var r = document.createRange();
                r.selectNode(twin);
                return { select: r };
            });
        }
        var now = done ? wrappedObject(done) : el.isConnected ? el : null;
        if (!now) return null;
        selectElement(now);
        return rectOf(now);
    },
};
