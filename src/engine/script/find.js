// ---- replacing found text ---------------------------------------------------------------------
// The engine's own find marks the matches; replacing them is the editor's. The text searched is
// what a reader sees: the body's text without scripts, styles and ruby readings, with a line
// break between blocks, so a match never spans two paragraphs.

var UNSEARCHED = { SCRIPT: 1, STYLE: 1, RT: 1, RP: 1, NOSCRIPT: 1, TEMPLATE: 1, TITLE: 1 };

// Letter case folded letter by letter, so places in the folded text are places in the text.
function foldCase(s) {
    var lower = s.toLowerCase();
    if (lower.length === s.length) return lower; // nothing lengthened (lower-casing never shortens)
    var out = '';
    for (var i = 0; i < s.length; ++i) {
        var c = s[i], l = c.toLowerCase();
        out += l.length === 1 ? l : c;
    }
    return out;
}

// Elements that lay out as blocks by default. Known by their names: asking each for its computed
// style would cost a big page seconds (most of it is not even laid out until it is scrolled to).
var SEARCH_BLOCKS = { P: 1, DIV: 1, LI: 1, UL: 1, OL: 1, DL: 1, DT: 1, DD: 1, H1: 1, H2: 1, H3: 1, H4: 1, H5: 1,
    H6: 1, TABLE: 1, TR: 1, TD: 1, TH: 1, CAPTION: 1, BLOCKQUOTE: 1, PRE: 1, CENTER: 1, ADDRESS: 1, SECTION: 1,
    ARTICLE: 1, ASIDE: 1, HEADER: 1, FOOTER: 1, NAV: 1, MAIN: 1, FIGURE: 1, FIGCAPTION: 1, FORM: 1, FIELDSET: 1,
    LEGEND: 1, HR: 1, BODY: 1, HTML: 1 };

function searchBlockOf(el) {
    while (el && el.nodeType === 1 && SEARCH_BLOCKS[el.tagName] !== 1) el = el.parentNode;
    return el;
}

// The searched text and, for each text node in it, where it starts.
function searchableText() {
    var pieces = [], nodes = [], starts = [], length = 0, lastBlock = null, blocks = new Map();
    if (!document.body) return { text: '', nodes: nodes, starts: starts };
    var w = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT, {
        acceptNode: function (n) {
            for (var el = n.parentElement; el && el !== document.body; el = el.parentElement)
                if (UNSEARCHED[el.tagName] === 1) return NodeFilter.FILTER_REJECT;
            return NodeFilter.FILTER_ACCEPT;
        },
    });
    var n;
    while ((n = w.nextNode())) {
        var parent = n.parentNode, block = blocks.get(parent);
        if (block === undefined) { block = searchBlockOf(parent); blocks.set(parent, block); }
        if (lastBlock !== null && block !== lastBlock) { pieces.push('\n'); ++length; }
        lastBlock = block;
        nodes.push(n);
        starts.push(length);
        pieces.push(n.data);
        length += n.data.length;
    }
    return { text: pieces.join(''), nodes: nodes, starts: starts };
}

// The text node and offset of a place in the searched text (a place between two nodes belongs to
// the earlier one when `atEnd`).
function pointAt(t, place, atEnd) {
    var lo = 0, hi = t.nodes.length - 1;
    while (lo < hi) {
        var mid = (lo + hi + 1) >> 1;
        if (t.starts[mid] < place || (!atEnd && t.starts[mid] === place)) lo = mid; else hi = mid - 1;
    }
    var node = t.nodes[lo];
    return [node, Math.min(node.data.length, Math.max(0, place - t.starts[lo]))];
}

function matchesOf(text, caseSensitive) {
    var t = searchableText();
    var hay = caseSensitive ? t.text : foldCase(t.text), needle = caseSensitive ? text : foldCase(text);
    var found = [];
    if (!needle.length) return found;
    for (var at = hay.indexOf(needle); at >= 0; at = hay.indexOf(needle, at + needle.length)) {
        var s = pointAt(t, at, false), e = pointAt(t, at + needle.length, true);
        var r = document.createRange();
        r.setStart(s[0], s[1]);
        r.setEnd(e[0], e[1]);
        found.push(r);
    }
    return found;
}

function sameText(a, b, caseSensitive) { return caseSensitive ? a === b : foldCase(a) === foldCase(b); }

// Puts plain text in place of a range of the copy, inside the elements around the match.
function putTextOver(r, text, block) {
    deleteToCommonLevel(r, block);
    hoistOutOfRuby(r);
    var node = document.createTextNode(text);
    r.insertNode(node);
    return node;
}

var marksHidden = null;

function replaceSelectedMatch(text, replacement, caseSensitive) {
    var r = currentRange();
    if (!r || r.collapsed || !sameText(r.toString(), str(text), !!caseSensitive) || !isEditableNode(r.startContainer))
        return 0;
    var f = frozen(r), block = blockOf(r.startContainer);
    var replaced = str(replacement);
    var done = editExactly(unitForRange(r), function (scratch) {
        var node = putTextOver(scratch.range(f), replaced, scratch.twinOf(block));
        if (!replaced.length) { var at = document.createRange(); at.setStartBefore(node); node.remove(); return { select: at }; }
        return { after: node };
    });
    return done ? 1 : 0;
}

// Every match at once, as one step of the undo history.
function replaceAllMatches(text, replacement, caseSensitive) {
    var found = matchesOf(str(text), !!caseSensitive).filter(function (r) { return isEditableNode(r.startContainer); });
    if (!found.length) return 0;
    var whole = document.createRange();
    whole.setStart(found[0].startContainer, found[0].startOffset);
    whole.setEnd(found[found.length - 1].endContainer, found[found.length - 1].endOffset);
    var parts = found.map(function (r) { return { f: frozen(r), block: blockOf(r.startContainer) }; });
    var replaced = str(replacement);
    var done = editExactly(unitForRange(whole), function (scratch) {
        var copies = parts.map(function (p) { return { r: scratch.range(p.f), block: scratch.twinOf(p.block) }; });
        var last = null;
        for (var i = copies.length - 1; i >= 0; --i) {
            var node = putTextOver(copies[i].r, replaced, copies[i].block);
            if (!last) last = node;
        }
        return { after: last };
    });
    return done ? found.length : 0;
}

// Printing shows the page without the editor's selection and without the caret, which the engine
// draws wherever the focus left it (a page that had the focus shows it with no selection too);
// both come back afterwards. The sheet is adopted, never part of the markup.
var outputSheet = null;
function hideSelection() {
    var sel = document.getSelection();
    marksHidden = [];
    for (var i = 0; sel && i < sel.rangeCount; ++i) marksHidden.push(sel.getRangeAt(i).cloneRange());
    if (sel) sel.removeAllRanges();
    var adopted = document.adoptedStyleSheets;
    if (adopted && typeof CSSStyleSheet === 'function') {
        if (!outputSheet) {
            outputSheet = new CSSStyleSheet();
            outputSheet.replaceSync('* { caret-color: transparent !important; }');
        }
        if (adopted.indexOf(outputSheet) < 0) document.adoptedStyleSheets = adopted.concat([outputSheet]);
    }
    return marksHidden.length;
}
function showSelection() {
    var sel = document.getSelection();
    if (marksHidden && sel) {
        sel.removeAllRanges();
        marksHidden.forEach(function (r) { sel.addRange(r); });
    }
    marksHidden = null;
    if (outputSheet && document.adoptedStyleSheets)
        document.adoptedStyleSheets = document.adoptedStyleSheets.filter(function (s) { return s !== outputSheet; });
    return true;
}

// The engine's own find does not see a word whose letters stand in several bases of a ruby (the
// readings lie between them). Where the page has ruby, the editor counts the matches itself, and
// steps through them itself when the engine found fewer. -1: no ruby, the engine's count holds.
function countMatches(text, caseSensitive) {
    if (!document.body || !document.body.getElementsByTagName('ruby').length) return -1;
    return matchesOf(str(text), !!caseSensitive).length;
}

// Selects the next match (the first from the selection's start with `fromStart`, the one before
// with `backward`), round the ends, and shows it: { current: 1-based, count }.
function stepMatch(text, caseSensitive, backward, fromStart) {
    var found = matchesOf(str(text), !!caseSensitive);
    if (!found.length) return { current: 0, count: 0 };
    var sel = currentRange(), at = -1;
    if (!sel) {
        at = backward ? found.length - 1 : 0;
    } else if (backward) {
        for (var i = found.length - 1; i >= 0 && at < 0; --i)
            if (found[i].compareBoundaryPoints(Range.END_TO_START, sel) < 0 && !sameRange(found[i], sel)) at = i;
        if (at < 0) at = found.length - 1;
    } else {
        var how = fromStart ? Range.START_TO_START : Range.START_TO_END;
        for (var j = 0; j < found.length && at < 0; ++j)
            if (found[j].compareBoundaryPoints(how, sel) >= 0 && (fromStart || !sameRange(found[j], sel))) at = j;
        if (at < 0) at = 0;
    }
    markMatches(found);
    selectRange(found[at]);
    var el = found[at].startContainer.parentElement;
    if (el) el.scrollIntoView({ block: 'center', inline: 'nearest' });
    return { current: at + 1, count: found.length };
}

// The first match at or after the selection's start (round the end), selected and shown: what a
// big page shows at once while the engine's own find is still counting. The body is walked from
// the selection's place on, with the searchable text's rules (no match across blocks or through
// unsearched elements) but one block's text at a time, so a near match costs little. A walk over
// a 10 MB page takes seconds, the page's text as the engine hands it over whole a fraction of
// that: when the near part holds no match, that text tells where the next one is.
var UNSEARCHED_SELECTOR = 'script,style,rt,rp,noscript,template,title';
var FIND_NEAR = 20000; // text nodes walked before asking the page's text

function showFirstMatch(text, caseSensitive) {
    var needle = caseSensitive ? str(text) : foldCase(str(text)), body = document.body;
    if (!needle.length || !body || !body.firstChild) return false;
    caseSensitive = !!caseSensitive;
    var sel = currentRange(), after = null, top = body.firstChild;
    if (sel && body.contains(sel.startContainer) && sel.startContainer !== body) {
        after = document.createRange();
        after.setStart(sel.startContainer, sel.startOffset);
        for (top = sel.startContainer; top.parentNode !== body;) top = top.parentNode;
    }
    var walk = walkFrom(body, top, null, needle, caseSensitive, after, FIND_NEAR);
    // The body's text holds every searched letter and nothing else only without unsearched
    // elements (their letters would lie between the ones of a match): only then can it point.
    var pointing = !walk.hit && !body.querySelector(UNSEARCHED_SELECTOR);
    if (!walk.hit && walk.next)
        walk = pointing ? jumpToMatch(body, walk.next, needle, caseSensitive, after)
                        : walkFrom(body, walk.next, null, needle, caseSensitive, after, 0);
    if (!walk.hit && after) // round the end
        walk = pointing ? jumpToMatch(body, null, needle, caseSensitive, null)
                        : walkFrom(body, body.firstChild, top.nextSibling, needle, caseSensitive, null, 0);
    var hit = walk.hit;
    if (!hit) return false;
    shownMatch = hit;
    selectRange(hit);
    var box = hit.getBoundingClientRect();
    if (box.bottom < 0 || box.top > window.innerHeight || box.right < 0 || box.left > window.innerWidth) {
        var el = hit.startContainer.parentElement;
        if (el) el.scrollIntoView({ block: 'center', inline: 'nearest' });
    }
    return true;
}

// The first match from `from` (a node; null: the body's start) on, found in the body's text and
// checked in the tree from there: a place in the text that crosses a block is no match, and the
// next place is tried. { hit }.
function jumpToMatch(body, from, needle, caseSensitive, after) {
    var all = body.textContent, offset = 0;
    if (!caseSensitive) all = foldCase(all);
    if (from) {
        var before = document.createRange();
        before.setStart(body, 0);
        before.setEndBefore(from);
        offset = before.toString().length;
    }
    for (var at = all.indexOf(needle, offset); at >= 0; at = all.indexOf(needle, at + 1)) {
        var point = textPointAt(body, at);
        if (!point) break;
        var start = document.createRange();
        start.setStart(point[0], point[1]);
        if (after && after.compareBoundaryPoints(Range.START_TO_START, start) > 0) start = after;
        var walk = walkFrom(body, point[0], null, needle, caseSensitive, start, 0, true);
        if (walk.hit) return walk;
    }
    return { hit: null, next: null };
}

// The text node and offset where the letter at `at` of `root`'s text stands: each level halves
// its children by the length of their text, so the whole costs about two readings of the text;
// a few children are counted one by one (a range's text has a cost of its own, whatever its size).
var POINT_SCAN = 256;
function textPointAt(root, at) {
    var node = root, base = 0, r = document.createRange();
    while (node.nodeType !== 3) {
        var kids = node.childNodes, lo = 0, hi = kids.length;
        if (!hi) return null;
        while (hi - lo > POINT_SCAN) {
            var mid = (lo + hi) >> 1;
            r.setStart(node, lo); // by index: "before a node" looks for the node's index first
            r.setEnd(node, mid);
            var length = r.toString().length;
            if (base + length <= at) { base += length; lo = mid; } else hi = mid;
        }
        for (; lo < hi - 1; ++lo) {
            var own = kids[lo].textContent.length;
            if (base + own > at) break;
            base += own;
        }
        node = kids[lo];
    }
    return [node, at - base];
}

// Walks the body from `node` (at any depth) up to `stop` for the first match at or after `after`
// (a collapsed range) when given. With a `budget` of text nodes, it pauses at the first block
// boundary between two children past it: { hit, next } (next: where to go on). With `oneBlock`
// it ends with the block it starts in.
function walkFrom(body, node, stop, needle, caseSensitive, after, budget, oneBlock) {
    var nodes = [], starts = [], pieces = [], length = 0, block = null, walked = 0;
    function searchBlock() {
        var hit = null;
        if (nodes.length) {
            var hay = pieces.join(''), t = { nodes: nodes, starts: starts };
            if (!caseSensitive) hay = foldCase(hay);
            for (var at = hay.indexOf(needle); at >= 0 && !hit; at = hay.indexOf(needle, at + needle.length)) {
                var s = pointAt(t, at, false);
                if (after && after.comparePoint(s[0], s[1]) < 0) continue;
                var e = pointAt(t, at + needle.length, true);
                hit = document.createRange();
                hit.setStart(s[0], s[1]);
                hit.setEnd(e[0], e[1]);
            }
        }
        nodes = []; starts = []; pieces = []; length = 0;
        return hit;
    }
    var blocks = [body], hit = null; // the nearest block around each level of the walk
    var around = [];
    for (var up = node.parentNode; up && up !== body; up = up.parentNode) around.unshift(up);
    around.forEach(function (el) { blocks.push(SEARCH_BLOCKS[el.tagName] === 1 ? el : blocks[blocks.length - 1]); });
    while (node && node !== stop && !hit) {
        if (node.nodeType === 3) {
            ++walked;
            var b = blocks[blocks.length - 1];
            if (b !== block) {
                if (oneBlock && block) return { hit: searchBlock(), next: null };
                hit = searchBlock();
                block = b;
            }
            nodes.push(node);
            starts.push(length);
            pieces.push(node.data);
            length += node.data.length;
        } else if (node.nodeType === 1 && node.firstChild && UNSEARCHED[node.tagName] !== 1) {
            blocks.push(SEARCH_BLOCKS[node.tagName] === 1 ? node : blocks[blocks.length - 1]);
            node = node.firstChild;
            continue;
        }
        while (node.parentNode !== body && !node.nextSibling) {
            node = node.parentNode;
            blocks.pop();
        }
        var done = node;
        node = node.nextSibling;
        if (budget && walked > budget && node && (isSearchBlock(done) || isSearchBlock(node)) && !hit)
            return { hit: searchBlock(), next: node };
    }
    return { hit: hit || searchBlock(), next: null };
}

// The engine's find starts after a selection but at a caret, and takes the selection away: the
// match shown is given a caret at its start for the engine's start and is selected again after.
var shownMatch = null;
function caretAtShownMatch() {
    var r = currentRange();
    if (!shownMatch || !r || !sameRange(r, shownMatch)) { shownMatch = null; return false; }
    var caret = shownMatch.cloneRange();
    caret.collapse(true);
    selectRange(caret);
    return true;
}
function reselectShownMatch() {
    var r = currentRange(), m = shownMatch;
    shownMatch = null;
    if (!m || (r && !r.collapsed)) return false; // the user has selected something meanwhile
    selectRange(m);
    return true;
}

function isSearchBlock(node) { return node.nodeType === 1 && SEARCH_BLOCKS[node.tagName] === 1; }

// The matches stepped through are marked by boxes the editor paints over the view, never in the
// page: its markup and undo history stay as they are. Any change to the page ends the marks.
var MOST_MARKED = 5000, marks = null, markWatch = null;
function markMatches(found) {
    clearMatchMarks();
    marks = found.slice(0, MOST_MARKED);
    markWatch = new MutationObserver(clearMatchMarks);
    markWatch.observe(document, { subtree: true, childList: true, characterData: true });
}
function clearMatchMarks() {
    marks = null;
    if (markWatch) { markWatch.disconnect(); markWatch = null; }
    return true;
}
// The boxes of the marked matches that show in the viewport, in its CSS pixels; c: the current
// match (the selection).
function matchBoxes() {
    var out = [], sel = currentRange(), w = window.innerWidth, h = window.innerHeight;
    for (var i = 0; marks && i < marks.length; ++i) {
        var current = !!sel && sameRange(marks[i], sel), rects = marks[i].getClientRects();
        for (var j = 0; j < rects.length; ++j) {
            var b = rects[j];
            if (b.width && b.bottom >= 0 && b.top <= h && b.right >= 0 && b.left <= w)
                out.push({ x: b.left, y: b.top, w: b.width, h: b.height, c: current });
        }
    }
    return out;
}

function sameRange(a, b) {
    return a.compareBoundaryPoints(Range.START_TO_START, b) === 0 && a.compareBoundaryPoints(Range.END_TO_END, b) === 0;
}

