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

function coversContents(r, el) {
    var c = document.createRange();
    c.selectNodeContents(el);
    c = tightenRange(c);
    return r.compareBoundaryPoints(Range.START_TO_START, c) <= 0 && r.compareBoundaryPoints(Range.END_TO_END, c) >= 0;
}

function isInline(el) {
    return getComputedStyle(el).display.indexOf('inline') === 0;
}

// Moves a range's ends off the edges of text and inline elements, towards the text it
// covers: a selection that starts at the end of "ab" in "ab<b>cd</b>" starts at "cd".
// Blocks are never crossed, so a selected paragraph break stays selected.
function tightenRange(range) {
    var r = range.cloneRange();
    if (r.collapsed) return r;
    function inlineNode(n) { return n.nodeType === 3 || n.nodeType === 1 && !isObjectElement(n) && VOID_TAGS[n.tagName] !== 1 && isInline(n); }
    function size(n) { return n.nodeType === 3 ? n.data.length : n.childNodes.length; }
    var sc = r.startContainer, so = r.startOffset, ec = r.endContainer, eo = r.endOffset, child;
    for (var guard = 0; guard < 1000; ++guard) {
        if (so === size(sc) && inlineNode(sc) && sc.parentNode) { so = nodeIndex(sc) + 1; sc = sc.parentNode; continue; }
        child = sc.nodeType === 1 ? sc.childNodes[so] : null;
        if (child && inlineNode(child)) { sc = child; so = 0; continue; }
        break;
    }
    for (guard = 0; guard < 1000; ++guard) {
        if (eo === 0 && inlineNode(ec) && ec.parentNode) { eo = nodeIndex(ec); ec = ec.parentNode; continue; }
        child = ec.nodeType === 1 ? ec.childNodes[eo - 1] : null;
        if (child && inlineNode(child)) { ec = child; eo = size(child); continue; }
        break;
    }
    var t = document.createRange();
    t.setStart(sc, so);
    t.setEnd(ec, eo);
    return t.collapsed ? r : t;
}

// A selection that covers all the text of inline elements (a whole bold word) takes those
// elements in, so its markup keeps their formatting and a paste replaces them whole.
function widenOverWholeInlines(range) {
    var r = tightenRange(range);
    if (r.collapsed) return r;
    for (;;) {
        var c = r.commonAncestorContainer;
        var el = c.nodeType === 1 ? c : c.parentElement;
        if (el && c.nodeType === 1 && r.startContainer === el && r.endContainer === el && r.endOffset - r.startOffset === 1) {
            // The range is one whole node already: look at its parent next.
            el = el.childNodes[r.startOffset];
            if (el.nodeType !== 1 || !el.parentElement) break;
            el = el.parentElement;
        }
        if (!el || el === document.body || el === document.documentElement || !isInline(el) || !coversContents(r, el))
            break;
        r.selectNode(el);
    }
    return r;
}

// The innermost element around all of the range (for a range that is one whole element, that
// element, or its only child element when that holds all of it).
function enclosingElement(r) {
    var el;
    if (!r.collapsed && r.startContainer === r.endContainer && r.startContainer.nodeType === 1 &&
        r.endOffset - r.startOffset === 1 && r.startContainer.childNodes[r.startOffset].nodeType === 1) {
        el = r.startContainer.childNodes[r.startOffset];
    } else {
        var n = r.commonAncestorContainer;
        el = n.nodeType === 1 ? n : n.parentElement;
    }
    while (!r.collapsed && el && el.children.length === 1 && el.childNodes.length === 1 && !isObjectElement(el))
        el = el.firstElementChild;
    return el;
}

// A caret right after a link, box or ruby that ends its paragraph stands behind that element: the
// engine puts it at the end inside the element, which looks the same, and what is inserted there
// belongs after it.
function caretAfterTrailingInline(live) {
    if (!live.collapsed) return live;
    var block = blockOf(live.startContainer);
    var r = live.cloneRange();
    var rubies = isLineEnd(r) ? trailingRubyAfter(r, block) : null;
    if (rubies) {
        r.setStartAfter(rubies);
        r.collapse(true);
    }
    for (var guard = 0; guard < 100; ++guard) {
        var c = r.startContainer, o = r.startOffset;
        var size = c.nodeType === 3 ? c.data.length : c.childNodes.length;
        if (c === block || o !== size || !c.parentNode) break;
        if (c.nodeType === 1 && !isTrailingHost(c)) break;
        var rest = document.createRange();
        rest.setStartAfter(c);
        rest.setEnd(block, block.childNodes.length);
        var restFrag = rest.cloneContents();
        if (restFrag.textContent !== '' || restFrag.querySelector('img, br:not(:last-child)')) break;
        r.setStartAfter(c);
        r.collapse(true);
    }
    return r;
}

function isTrailingHost(el) {
    return el.tagName === 'A' || el.tagName === 'RUBY' || el.tagName === 'RB' || el.tagName === 'RT' ||
        el.tagName === 'SPAN' && el.style.cssText.toLowerCase().indexOf('border') >= 0;
}

// The engine lays a ruby out as a box without a place of its own for the caret behind it: End, or
// a click past a ruby that ends its line, leaves the caret before the ruby (where typing also
// goes). Where the user went is kept until the next key or click, and a command at that caret
// works behind the ruby.
var lineEnd = null;
var endPressed = false; // End is down, and no other key since

function isLineEnd(r) {
    return !!lineEnd && r.collapsed && r.startContainer === lineEnd.node && r.startOffset === lineEnd.offset;
}

function keepLineEnd() {
    var r = currentRange();
    lineEnd = r && r.collapsed ? { node: r.startContainer, offset: r.startOffset } : null;
}

// The last of the rubies that follow a caret and end its block (collapsible blanks and a final
// line break aside), or null.
function trailingRubyAfter(r, block) {
    var node = r.startContainer, next = null;
    if (node.nodeType === 3 && r.startOffset !== node.data.length) return null;
    if (node.nodeType === 1) next = node.childNodes[r.startOffset] || null;
    for (var cur = node; !next; cur = cur.parentNode) {
        if (cur === block || !cur.parentNode) return null;
        next = cur.nextSibling;
    }
    var last = null;
    for (var n = next; n; n = n.nextSibling) {
        if (n.nodeType === 1 && n.tagName === 'RUBY') last = n;
        else if (n.nodeType === 3 && /^[ \t\n\r]*$/.test(n.data)) continue;
        else if (n.nodeName === 'BR' && !n.nextSibling) break;
        else return null;
    }
    if (!last) return null;
    var rest = document.createRange();
    rest.setStartAfter(last);
    rest.setEnd(block, block.childNodes.length);
    var restFrag = rest.cloneContents();
    return restFrag.textContent.trim() === '' && !restFrag.querySelector('img, br:not(:last-child)') ? last : null;
}

function onLineKey(ev) {
    // A modifier, or a shortcut such as paste, leaves the caret where it is.
    var key = ev.key || '';
    if (key === 'Control' || key === 'Shift' || key === 'Alt' || key === 'Meta' ||
        (ev.ctrlKey || ev.metaKey) && key.length === 1)
        return;
    lineEnd = null;
    endPressed = key === 'End' && !ev.shiftKey && !ev.altKey && document.designMode === 'on';
}

// The engine has moved the caret by the time the key comes up.
function onLineKeyUp(ev) {
    if (ev.key !== 'End') return;
    if (endPressed) keepLineEnd();
    endPressed = false;
}

function onLineClick(ev) {
    lineEnd = null;
    var r = currentRange();
    if (ev.button !== 0 || document.designMode !== 'on' || !r || !r.collapsed) return;
    var ruby = trailingRubyAfter(r, blockOf(r.startContainer));
    var box = ruby && ruby.getBoundingClientRect();
    if (box && ev.clientX >= box.right && ev.clientY >= box.top && ev.clientY < box.bottom) keepLineEnd();
}

// The range a command works on for a range of the selection: a caret as above, a text selection
// widened over whole inline elements.
function textRangeOf(r) {
    return r.collapsed ? caretAfterTrailingInline(r) : widenOverWholeInlines(r);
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
}

function installListeners() {
    document.addEventListener('mousedown', onMouseDown, true);
    document.addEventListener('keydown', onLineKey, true);
    document.addEventListener('keyup', onLineKeyUp, true);
    document.addEventListener('mouseup', onLineClick, true);
    installPasteListeners();
}
