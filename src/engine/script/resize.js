// ---- object resizing -------------------------------------------------------------------
// The handles are drawn by the C++ side over the view; nothing of them enters the document.
// While a handle is dragged the picture's style follows directly; on release that is put
// back and the new size goes in as one undoable step, so undo restores the old size.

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
    // The new size goes in as one undoable step.
    commit: function (w, h) {
        var el = restoreTarget();
        if (!el || !el.isConnected) return null;
        var width = Math.max(1, Math.round(w)), height = Math.max(1, Math.round(h));
        var probe = el.cloneNode(false);
        probe.style.width = width + 'px';
        probe.style.height = height + 'px';
        var values = { style: probe.getAttribute('style') };
        // The saved size is one truth: size attributes the picture has follow its style.
        if (el.hasAttribute('width')) values.width = String(width);
        if (el.hasAttribute('height')) values.height = String(height);
        setAttributesUndoably(el, values);
        selectElement(el);
        return rectOf(el);
    },
};
