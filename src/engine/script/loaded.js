// ---- a page that has just loaded ----------------------------------------------------------
// Everything the editor does to a completed page, in one call, so that the page's own work
// after its load (style and layout, also of a design mode just switched on) runs while the
// editor goes on, instead of holding up a call after each step.

// The resizing commands there are. Asked before design mode goes on: the answer does not depend
// on it, and any such question after switching it on makes the engine restyle the whole page
// there and then, instead of with its next frame while the editor goes on.
function resizingCommands() {
    return ['enableObjectResizing', '2DBordersInDesign'].filter(commands.supported);
}

function runResizingCommands(ids) {
    ids.forEach(function (id) { commands.exec(id, false, true, true); });
}

// Design mode on and the engine's object resizing; raises when something cannot be switched on.
function enableResizing() {
    var ids = resizingCommands();
    turnDesignModeOn();
    runResizingCommands(ids);
}

// The base element first in the head, unless the page has one already (or no head).
function ensureBaseElement(baseElementHTML) {
    if (document.getElementsByTagName('BASE').length > 0) return;
    var heads = document.getElementsByTagName('HEAD');
    if (heads.length <= 0 || !heads[0]) return;
    heads[0].insertAdjacentHTML('afterBegin', baseElementHTML);
}

// Edit mode: design mode on (its failure ends the call) and resizing (failures dropped); then
// the base element; answers the document element's markup (null without one), whether the page
// then has a base element, and the clean point made in this same call (-1 without the change
// tracker): a key typed after it, on its way meanwhile, counts as a change. The editor hands the
// markup's fingerprint over later.
function prepareCompletedPage(editMode, baseElementHTML) {
    if (editMode) {
        var ids = [];
        try { ids = resizingCommands(); } catch (err) { /* none then */ }
        document.designMode = 'on';
        try { runResizingCommands(ids); } catch (err) { /* whatever could not be switched on stays off */ }
    }
    ensureBaseElement(baseElementHTML);
    var root = document.documentElement;
    var html = root ? root.outerHTML : null;
    var tracker = window.__folioChanges;
    var clean = typeof tracker === 'object' ? tracker.markClean(undefined, null, html !== null) : -1;
    var hasBase = document.getElementsByTagName('BASE').length > 0;
    return { html: html, clean: clean, base: hasBase };
}
