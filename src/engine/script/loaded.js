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

// How long the engine's serialisation of the document is before and after its document element:
// the doctype, comments and processing instructions around it, written as the engine writes them.
function lengthsAroundRoot(root) {
    var lengths = [0, 0];
    var side = 0;
    for (var n = document.firstChild; n; n = n.nextSibling) {
        if (n === root) {
            side = 1;
            continue;
        }
        if (n.nodeType === Node.COMMENT_NODE)
            lengths[side] += 7 + n.data.length; // <!--data-->
        else if (n.nodeType === Node.PROCESSING_INSTRUCTION_NODE)
            lengths[side] += 5 + n.target.length + n.data.length; // <?target data?>
        else if (n.nodeType === Node.DOCUMENT_TYPE_NODE && n.name)
            lengths[side] += 11 + n.name.length // <!DOCTYPE name>
                + (n.publicId ? 10 + n.publicId.length + (n.systemId ? 3 + n.systemId.length : 0)
                   : n.systemId ? 10 + n.systemId.length : 0); // ' PUBLIC "p" "s"', ' SYSTEM "s"'
    }
    return lengths;
}

// Edit mode: design mode on (its failure ends the call) and resizing (failures dropped); then
// the base element; answers whether the page then has a base element and the clean point made in
// this same call (-1 without the change tracker): a key typed after it, on its way meanwhile,
// counts as a change. The editor hands the markup's fingerprint over later. The document
// element's markup is not answered: the editor reads it from the engine's serialisation of the
// whole document, which never becomes a script value (the page's heap would keep a big page's text
// until it next collects its garbage); the answer gives the lengths around it there (null without
// a document element).
function prepareCompletedPage(editMode, baseElementHTML) {
    if (editMode) {
        var ids = [];
        try { ids = resizingCommands(); } catch (err) { /* none then */ }
        document.designMode = 'on';
        try { runResizingCommands(ids); } catch (err) { /* whatever could not be switched on stays off */ }
    }
    ensureBaseElement(baseElementHTML);
    var root = document.documentElement;
    var answer = { base: document.getElementsByTagName('BASE').length > 0, around: root ? lengthsAroundRoot(root) : null };
    var tracker = window.__folioChanges;
    answer.clean = typeof tracker === 'object' ? tracker.markClean(undefined, null, root !== null) : -1;
    return answer;
}
