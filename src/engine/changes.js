// Whether the document has changed since the editor last called it clean (loaded or saved), and
// its markup handed over in pieces. Runs in the editor's isolated world; kept apart from the
// object model so that a keystroke costs no more than a counter step here.
(function () {
    'use strict';
    if (typeof window.__folioChanges === 'object')
        return;

    var generation = 0;  // counts changes of this document
    var dirty = false;   // changed since the clean point
    var clean = null;    // markup at the clean point, when it could be taken before the first edit
    var wantClean = false;
    var recheck = false; // undone or redone since the last comparison
    var pieces = null;   // markup being handed over

    function markup() { return document.documentElement ? document.documentElement.outerHTML : ''; }

    function changed() {
        ++generation;
        dirty = true;
    }

    function settle() {
        if (observer.takeRecords().length)
            changed();
    }

    var observer = new MutationObserver(function (records) {
        if (records.length)
            changed();
    });

    // The first edit after the clean point keeps the markup it starts from, so that undo can be
    // recognised as leading back there (scripts have no timers here, so nothing is taken earlier).
    function onBeforeInput() {
        if (wantClean && !dirty)
            clean = markup();
        wantClean = false;
    }

    function onInput(ev) {
        changed();
        if (ev.inputType === 'historyUndo' || ev.inputType === 'historyRedo')
            recheck = true;
    }

    window.__folioChanges = {
        // The current state is the clean point. Opening a document drops its listeners, so they
        // are put back here each time.
        // `expected`: the generation of the markup that was saved. A change after it was read
        // (input already on its way then) keeps the document changed: that change is in no file.
        markClean: function (expected) {
            if (typeof expected === 'number') {
                settle();
                if (generation !== expected) {
                    clean = null; // undo can no longer lead back to what the file holds
                    wantClean = false;
                    return -1;
                }
            }
            observer.takeRecords();
            observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
            document.addEventListener('beforeinput', onBeforeInput, true);
            document.addEventListener('input', onInput, true);
            dirty = false;
            clean = null;
            wantClean = true;
            recheck = false;
            return ++generation;
        },
        // Undo and redo are compared with the clean point only when asked, never per keystroke.
        state: function () {
            settle();
            if (dirty && recheck && clean !== null) {
                recheck = false;
                if (markup() === clean)
                    dirty = false;
            }
            return { m: dirty, g: generation };
        },
        // The markup now, in pieces of at most `size` characters: begin answers the length.
        begin: function () {
            settle();
            pieces = markup();
            return { n: pieces.length, g: generation };
        },
        piece: function (from, size) { return pieces === null ? null : pieces.substr(from, size); },
        end: function () { pieces = null; return 0; },
    };
})();
