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

// ---- toolbar commands ------------------------------------------------------------------------
// Each toolbar command's whole work on the page is one call here; the C++ command asks the user
// before or between its calls and builds the markup. A command that asks the user between two
// calls keeps its range here in between.

var pendingRange = null;

// The selection as a text range (a caret or a text selection), or null for objects.
function selectedTextRange() {
    var r = currentRange();
    if (r && !r.collapsed && wrappedObject(r)) return null;
    return r ? textRangeOf(r) : defaultRange();
}

function rangeHTML(range) {
    if (range.collapsed) return '';
    var div = document.createElement('div');
    div.appendChild(range.cloneContents());
    return div.innerHTML;
}

// The box nearest to the selection: an element other than the body and the root whose inline
// style mentions a border, walking up from the selection's element.
function selectedParentBox() {
    var r = currentRange();
    var el = null;
    if (selectionType() === 'Control') {
        el = wrappedObject(r);
    } else {
        var t = r ? widenOverWholeInlines(r) : defaultRange();
        el = wrappedObject(t) || enclosingElement(tightenRange(t));
    }
    for (; el && el.nodeType === 1; el = el.parentElement) {
        var tag = el.tagName.toUpperCase();
        if (tag === 'BODY' || tag === 'HTML') return null;
        if (el.style.cssText.toLowerCase().indexOf('border') >= 0) return el;
    }
    return null;
}

function turnDesignModeOn() {
    if (document.designMode !== 'on') document.designMode = 'on';
}

var toolbar = {
    // The box: every block's part of the selection goes into a box made of `open` + part + `close`.
    box: function (open, close) {
        var r = selectedTextRange();
        if (!r || rangeHTML(r) === '') return false;
        return wrapParts(r, str(open), str(close)) !== null;
    },
    // The text a ruby or a link at a caret is made from, and the range it goes over; null when
    // objects are selected.
    textTarget: function () {
        var r = selectedTextRange();
        pendingRange = r;
        return r ? r.toString() : null;
    },
    // Puts markup over the range textTarget or link kept (the selection when there is none).
    pasteAtTarget: function (html) {
        var r = pendingRange && pendingRange.startContainer.isConnected ? pendingRange : selectedTextRange();
        pendingRange = null;
        if (!r) return false;
        pasteMarkup(r, str(html));
        return true;
    },
    // The link: the engine's link command over objects or selected text ("linked"); at a caret the
    // range is kept for the display text ("caret").
    link: function (url) {
        pendingRange = null;
        var r = currentRange();
        if (r && !r.collapsed && wrappedObject(r) || r && rangeHTML(widenOverWholeInlines(r)) !== '') {
            commands.exec('CreateLink', false, true, url);
            return 'linked';
        }
        pendingRange = r ? textRangeOf(r) : defaultRange();
        return 'caret';
    },
    // A picture: design mode and resizing on, the base element when the page has none, then the
    // picture's markup over a text selection or at the caret, its temporary id removed and its
    // source made `src`; the caret goes behind it. False when objects are selected.
    image: function (html, tempId, src, baseHTML) {
        try { // whatever cannot be switched on stays off
            enableResizing();
        } catch (e) {
        }
        ensureBaseElement(str(baseHTML));
        var r = selectedTextRange();
        if (!r) return false;
        var placed = false;
        pasteMarkup(r, str(html), function (frag) {
            var img = frag.querySelector('#' + CSS.escape(str(tempId)));
            if (!img) return;
            img.removeAttribute('id');
            img.setAttribute('src', str(src));
            placed = true;
        });
        return placed;
    },
    selectedParentBox: function () { return ref('element', selectedParentBox()); },
    // What the next paste brings that the editor has prepared: pictures it wrote to files (source
    // as pasted -> relative path); `plain`: text only, taken from `markup` when the clipboard has
    // no text of its own.
    // The data: and local pictures that a paste of this markup keeps: the ones to prepare.
    pastePictures: function (html) { return picturesKeptBy(html); },
    preparePaste: function (files, plain, markup) {
        paste.prepare({ files: files || {}, plain: !!plain, markup: str(markup) });
        return true;
    },
    // Find and replace, printing (find.js).
    replaceSelection: function (text, replacement, caseSensitive) { return replaceSelectedMatch(text, replacement, caseSensitive); },
    replaceAll: function (text, replacement, caseSensitive) { return replaceAllMatches(text, replacement, caseSensitive); },
    countMatches: function (text, caseSensitive) { return countMatches(text, caseSensitive); },
    stepMatch: function (text, caseSensitive, backward, fromStart) { return stepMatch(text, caseSensitive, backward, fromStart); },
    hideSelection: function () { return hideSelection(); },
    showSelection: function () { return showSelection(); },
    // The paragraph style of the lines the selection touches (blocks.js): 'body', 'h1'-'h3', 'ul', 'ol'.
    paragraphStyle: function (style) { return setParagraphStyle(str(style)); },
    // The page's title (blocks.js); setting it is one undoable step.
    pageTitle: function () { return pageTitle(); },
    setPageTitle: function (text) { return setPageTitle(text); },
    // The background colour of the box around the selection, or of the page.
    backgroundColor: function (color) {
        var el = selectedParentBox() || document.body;
        if (!el) return false;
        restyle(el, [['backgroundColor', color]]);
        return true;
    },
    // The background picture of the box around the selection; nothing without a box.
    backgroundPicture: function (value) {
        var box = selectedParentBox();
        if (!box) return false;
        restyle(box, [['backgroundImage', value], ['backgroundSize', 'cover']]);
        return true;
    },
};

// Puts markup over a range of the page as one exact, undoable step; `adjust(fragment)` may
// change the parsed markup first. Returns the range then selected: a caret behind the markup.
function pasteMarkup(range, html, adjust) {
    var done = replaceRangeWith(range, html, adjust);
    if (done) return done;
    var r = range.cloneRange();
    r.collapse(false);
    return r;
}
