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

// The root answers the document's handle, and the document's own methods for a caller that has
// no handle yet (one round trip instead of two).
var rootEntry = { kind: 'document' };

function call(id, name, args) {
    try {
        if (id === 0 && name === 'document') return answer(ref('document', document));
        var entry = id === 0 ? rootEntry : lookup(id);
        var table = methods[entry.kind];
        var m = table && Object.prototype.hasOwnProperty.call(table, name) ? table[name] : null;
        if (!m)
            fail(NOT_SUPPORTED);
        return answer(m(entry.kind === 'document' ? documentState : entry, (args || []).map(decodeArg)));
    } catch (err) {
        if (err instanceof FolioError) return { e: err.message };
        return { e: (err && err.name ? err.name + ': ' : '') + (err && err.message !== undefined ? err.message : String(err)) };
    }
}

window.__folio = {
    call: call,
    release: release,
    handleCount: function () { return byId.size; },
    commands: commands,
    toolbar: toolbar,
    paste: paste,
    resize: resize,
    selectElement: selectElement,
    selectRange: selectRange,
    selectionType: selectionType,
    paragraphStyle: paragraphStyleAtSelection,
    wrappedObject: wrappedObject,
    showFirstMatch: showFirstMatch,
    caretAtShownMatch: caretAtShownMatch,
    reselectShownMatch: reselectShownMatch,
    matchBoxes: matchBoxes,
    clearMatchMarks: clearMatchMarks,
};
