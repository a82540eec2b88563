// ---- paste and drop --------------------------------------------------------------------------
// Markup that comes from other programs (the clipboard, a drop of text) arrives as the editor's
// own markup: structure and the formatting the toolbar can make, written the way the toolbar
// writes it; everything else goes, its text stays. The rules are a table by element name.

var PASTE_BLOCKS = { P: 1, H1: 1, H2: 1, H3: 1, H4: 1, H5: 1, H6: 1, UL: 1, OL: 1, TABLE: 1 };
// Text and inline elements do not stand between these: blank text there is layout of the source.
var PASTE_STRUCTURE = { UL: 1, OL: 1, TABLE: 1, TBODY: 1, TR: 1 };
var PASTE_SIZES = [10, 13, 16, 18, 24, 32, 48]; // the font sizes 1 to 7 stand for, in pixels

// What the editor has prepared for the next paste: `files`, pictures it has written to files or
// found in the workspace (source as pasted -> relative path); `plain`: the paste is text only.
var pastePending = null;

// The parsed clipboard markup's nodes that were copied: only what lies between the fragment
// markers when there are some.
function pastedBody(html) {
    var doc = new DOMParser().parseFromString(html, 'text/html');
    var body = doc.body || doc.documentElement;
    var it = doc.createNodeIterator(doc, NodeFilter.SHOW_COMMENT), c, start = null, end = null;
    while ((c = it.nextNode())) {
        if (/^\s*StartFragment\s*$/i.test(c.data)) start = c;
        else if (/^\s*EndFragment\s*$/i.test(c.data)) end = c;
    }
    if (!start || !end || !(start.compareDocumentPosition(end) & Node.DOCUMENT_POSITION_FOLLOWING)) return body;
    var r = doc.createRange();
    r.setStartAfter(start);
    r.setEndBefore(end);
    var holder = doc.createElement('div');
    holder.appendChild(r.cloneContents());
    return holder;
}

// The formatting an element's style asks for, as the toolbar writes it.
function styleFormats(el) {
    var s = el.style, f = {};
    if (!s) return f;
    var weight = s.fontWeight;
    if (weight === 'bold' || weight === 'bolder' || Number(weight) >= 600) f.bold = true;
    else if (weight === 'normal' || weight === 'lighter' || weight && Number(weight) < 600) f.bold = false;
    if (s.fontStyle === 'italic' || s.fontStyle === 'oblique') f.italic = true;
    else if (s.fontStyle === 'normal') f.italic = false;
    var deco = s.textDecorationLine || s.textDecoration || '';
    if (/underline/.test(deco)) f.underline = true;
    var color = cssColorHex(s.color);
    if (color) f.color = color;
    var size = pixelSizeToLegacy(s.fontSize);
    if (size) f.size = size;
    return f;
}

// "#rrggbb" for a CSS colour that is opaque, or ''.
function cssColorHex(value) {
    if (!value) return '';
    var m = /^rgba?\((\d+),\s*(\d+),\s*(\d+)(?:,\s*([\d.]+))?\)$/.exec(value);
    if (!m) {
        if (!CSS.supports('color', value)) return '';
        var probe = document.createElement('span');
        probe.style.color = value;
        m = /^rgba?\((\d+),\s*(\d+),\s*(\d+)(?:,\s*([\d.]+))?\)$/.exec(probe.style.color);
        if (!m) {
            // named colours stay named in a style: ask the engine for the value
            var hex = /^#([0-9a-f]{6})$/i.exec(value.trim());
            return hex ? '#' + hex[1].toLowerCase() : namedColorHex(value);
        }
    }
    if (m[4] !== undefined && Number(m[4]) < 1) return '';
    return '#' + [m[1], m[2], m[3]].map(function (v) { return ('0' + Number(v).toString(16)).slice(-2); }).join('');
}

function namedColorHex(name) {
    var c = document.createElement('canvas').getContext('2d');
    if (!c) return '';
    c.fillStyle = '#010203';
    c.fillStyle = name;
    var v = String(c.fillStyle);
    return v === '#010203' && name.toLowerCase() !== '#010203' ? '' : /^#[0-9a-f]{6}$/i.test(v) ? v.toLowerCase() : '';
}

// The legacy size (1-7) nearest to a CSS font size in pixels or points, or 0.
function pixelSizeToLegacy(value) {
    var m = /^([\d.]+)(px|pt)$/.exec(value || '');
    if (!m) {
        var named = { 'x-small': 1, small: 2, medium: 3, large: 4, 'x-large': 5, 'xx-large': 6, 'xxx-large': 7 };
        return named[value] || 0;
    }
    var px = Number(m[1]) * (m[2] === 'pt' ? 4 / 3 : 1);
    var best = 1;
    for (var i = 1; i < PASTE_SIZES.length; ++i)
        if (Math.abs(PASTE_SIZES[i] - px) < Math.abs(PASTE_SIZES[best - 1] - px)) best = i + 1;
    return best;
}

function legacyFontSize(value) {
    var n = parseInt(value, 10);
    if (/^[+-]/.test(String(value).trim())) n = 3 + n;
    return n >= 1 && n <= 7 ? Math.min(7, Math.max(1, n)) : 0;
}

// A box: an element whose own style draws a border all round.
function isPastedBox(el) {
    var s = el.style;
    if (!s) return false;
    var width = s.borderTopWidth, style = s.borderTopStyle;
    return !!style && style !== 'none' && style !== 'hidden' && width !== '0px' && width !== '0';
}

function pastedAlign(el) {
    var a = (el.style && el.style.textAlign) || el.getAttribute('align') || '';
    a = a.toLowerCase();
    return a === 'center' || a === 'right' || a === 'justify' ? a : '';
}

function isBlankText(s) { return !/[^\t\n\f\r ]/.test(s); }

// A link target or picture source as it may stay in the page, or null. Pictures the editor
// prepared (written to files, local ones made relative) are looked up by the address a browser
// reads; while the editor asks which pictures a paste keeps, data: and local ones are noted.
function pastedUrl(value, forPicture) {
    if (forPicture) {
        var url = browserUrl(value);
        if (pastePending && pastePending.files && Object.prototype.hasOwnProperty.call(pastePending.files, url))
            return pastePending.files[url];
        var scheme = urlScheme(url);
        if (pastePictures && (scheme === 'data' || scheme === 'file')) {
            if (pastePictures.indexOf(url) < 0) pastePictures.push(url);
            return url;
        }
    }
    return allowedUrl(value, forPicture);
}

// The sources of the pictures a paste keeps, noted while it is cleaned; null otherwise.
var pastePictures = null;

// The cleaned markup is built in a document of its own that shows nothing: a picture made there
// loads nothing, so markup that is only cleaned (and never pasted) reaches no address.
var pasteDocument = null;
function pasteDoc() {
    if (!pasteDocument) pasteDocument = document.implementation.createHTMLDocument('');
    return pasteDocument;
}

// Cleans parsed markup into a fragment of the editor's markup. `root`'s children are read.
function cleanPasted(root) {
    var out = pasteDoc().createDocumentFragment();
    var base = { bold: false, italic: false, underline: false, color: '', size: 0 };
    pasteDefaults = commonTextLook(root);
    cleanChildren(root, out, base, false);
    tidyPasted(out);
    return out;
}

// The colour and size most of the text has: the look of the page it was copied from, which a
// copy writes onto every element; only what differs from it is formatting.
var pasteDefaults = { color: '', size: 0 };

function commonTextLook(root) {
    var colors = {}, sizes = {};
    // what the outermost elements of the copy carry themselves, by the length of their text
    var tops = [];
    (function collect(el) {
        for (var c = el.firstElementChild; c; c = c.nextElementSibling) {
            var rule = pasteRule(c.localName).rule;
            if (rule === 'container' && !cssColorHex(c.style ? c.style.color : '') && !(c.style && c.style.fontSize)) collect(c);
            else tops.push(c);
        }
    })(root);
    tops.forEach(function (el) {
        var n = el.textContent.replace(/\s+/g, '').length;
        if (!n) return;
        var color = cssColorHex(el.style ? el.style.color : '');
        var size = pixelSizeToLegacy(el.style ? el.style.fontSize : '');
        colors[color] = (colors[color] || 0) + n;
        sizes[size] = (sizes[size] || 0) + n;
    });
    function most(table) {
        var best = null;
        Object.keys(table).forEach(function (k) { if (best === null || table[k] > table[best]) best = k; });
        return best;
    }
    var c = most(colors), z = most(sizes);
    return { color: c || '', size: z ? Number(z) : 0 };
}

function cleanChildren(from, to, fmt, inBlock) {
    for (var n = from.firstChild; n; n = n.nextSibling) cleanNode(n, to, fmt, inBlock);
}

// The inline wrappers that make `want` out of `have`, outermost first, and the innermost one.
function formatWrappers(have, want) {
    var outer = null, inner = null;
    function add(el) {
        if (inner) inner.appendChild(el); else outer = el;
        inner = el;
    }
    if (want.color !== have.color || want.size !== have.size) {
        var font = pasteDoc().createElement('font');
        if (want.color !== have.color && want.color) font.setAttribute('color', want.color);
        if (want.size !== have.size && want.size) font.setAttribute('size', String(want.size));
        if (font.attributes.length) add(font);
    }
    if (want.bold && !have.bold) add(pasteDoc().createElement('b'));
    if (want.italic && !have.italic) add(pasteDoc().createElement('i'));
    if (want.underline && !have.underline) add(pasteDoc().createElement('u'));
    return { outer: outer, inner: inner };
}

function mergedFormats(fmt, el, tag) {
    var f = styleFormats(el), next = {};
    Object.keys(fmt).forEach(function (k) { next[k] = fmt[k]; });
    if (tag === 'B') next.bold = true;
    if (tag === 'I') next.italic = true;
    if (tag === 'U') next.underline = true;
    if (tag === 'FONT') {
        var c = cssColorHex(el.getAttribute('color') || '') || (el.getAttribute('color') ? namedColorHex(el.getAttribute('color')) : '');
        if (c) next.color = c;
        var size = legacyFontSize(el.getAttribute('size'));
        if (size) next.size = size;
    }
    ['bold', 'italic', 'underline', 'color', 'size'].forEach(function (k) {
        if (f[k] !== undefined) next[k] = f[k];
    });
    // Text in the source's own colour and size is not formatted: a copy brings them on every element.
    if (next.color === '#000000' || next.color === pasteDefaults.color) next.color = '';
    if (next.size === 3 || next.size === pasteDefaults.size) next.size = 0;
    return next;
}

// The formats inside a block that is bold by itself (a heading, a header cell).
function inBoldBlock(fmt) {
    var f = {};
    Object.keys(fmt).forEach(function (k) { f[k] = fmt[k]; });
    f.bold = true;
    f.boldBlock = true;
    return f;
}

function cleanNode(n, to, fmt, inBlock) {
    if (n.nodeType === 3) {
        var text = n.data.replace(/[\t\n\f\r ]+/g, ' ');
        if (text === '') return;
        if (PASTE_STRUCTURE[to.nodeName] === 1 && (isBlankText(text) || !LIST_TAGS[to.nodeName])) return;
        var wrap = formatWrappers({ bold: !!fmt.boldBlock, italic: false, underline: false, color: '', size: 0 }, fmt);
        var t = pasteDoc().createTextNode(text);
        if (wrap.outer) { wrap.inner.appendChild(t); appendInline(to, wrap.outer, fmt); } else appendInline(to, t, fmt);
        return;
    }
    if (n.nodeType !== 1) return; // comments, processing instructions
    if (n.namespaceURI === 'http://www.w3.org/2000/svg') { // a drawing: the text it shows
        var part = n.localName.toLowerCase();
        if (DRAWING_TEXT[part] !== 1) return;
        cleanChildren(n, to, part === 'foreignobject' ? mergedFormats(fmt, n, '') : fmt, inBlock);
        return;
    }
    if (n.namespaceURI === 'http://www.w3.org/1998/Math/MathML') { // a formula: its text, not its annotations
        if (!/^annotation(-xml)?$/i.test(n.localName)) cleanChildren(n, to, fmt, inBlock);
        return;
    }
    var name = n.localName.toUpperCase();
    if (name.indexOf(':') >= 0) { // office namespaces (o:p, w:sdt, v:shape): their text only
        if (/^V:/.test(name)) return;
        cleanChildren(n, to, fmt, inBlock);
        return;
    }
    if (n.style && /mso-list:\s*ignore/i.test(n.getAttribute('style') || '')) return; // a list's drawn bullet
    if (n.style && n.style.display === 'none') return;
    var ruled = pasteRule(name);
    var rule = ruled.rule;
    if (rule === 'drop') return;
    name = ruled.name;

    if (name === 'SPAN' || name === 'DIV') {
        if (isPastedBox(n)) { cleanBox(n, to, fmt); return; }
    }
    if (rule === 'container') {
        // A container of text is a paragraph; one of blocks gives its blocks.
        var hasBlock = false;
        for (var k = n.firstElementChild; k; k = k.nextElementSibling) {
            var kr = pasteRule(k.localName).rule;
            if (kr === 'block' || kr === 'container' || PASTE_BLOCKS[k.localName.toUpperCase()] === 1) { hasBlock = true; break; }
        }
        if (hasBlock || inBlock || name === 'BODY') { cleanChildren(n, to, mergedFormats(fmt, n, name), inBlock); return; }
        rule = 'block', name = 'P';
    }
    var next = mergedFormats(fmt, n, name);
    if (rule === 'unwrap') { cleanChildren(n, to, next, inBlock); return; }
    if (rule === 'block') {
        if (inBlock) { // a paragraph inside a paragraph-like element (a list item, a cell): a line of it
            if (to.lastChild && !(to.lastChild.nodeName === 'BR')) to.appendChild(pasteDoc().createElement('br'));
            cleanChildren(n, to, next, true);
            return;
        }
        var block = pasteDoc().createElement(name);
        var align = pastedAlign(n);
        if (align) block.setAttribute('style', 'text-align: ' + align + ';');
        // headings are bold and large by themselves
        // a heading is bold and large by itself
        var inner = /^H/.test(name) ? inBoldBlock(next) : next;
        if (/^H/.test(name)) inner.size = 0;
        cleanChildren(n, block, inner, true);
        appendBlock(to, block);
        return;
    }
    // kept elements
    switch (name) {
    case 'BR':
        appendInline(to, pasteDoc().createElement('br'), fmt);
        return;
    case 'B': case 'I': case 'U': case 'FONT':
        cleanChildren(n, to, next, inBlock);
        return;
    case 'A': {
        var href = pastedUrl(n.getAttribute('href'), false);
        // a link inside a link (a table between them lets the parser make one) would not survive
        // being read again: the outer one stays
        if (href === null || /^#/.test(href) || fmt.inLink) { cleanChildren(n, to, next, inBlock); return; }
        var a = pasteDoc().createElement('a');
        a.setAttribute('href', href);
        // a link is coloured and underlined as a link by itself
        var inLink = {};
        Object.keys(next).forEach(function (k) { inLink[k] = next[k]; });
        inLink.underline = false;
        inLink.color = '';
        inLink.inLink = true;
        cleanChildren(n, a, inLink, true);
        if (a.firstChild) appendInline(to, a, fmt);
        return;
    }
    case 'IMG': {
        var src = pastedUrl(n.getAttribute('src'), true);
        if (src === null) return;
        var img = pasteDoc().createElement('img');
        img.setAttribute('src', src);
        keepAttributes(n, img, ['width', 'height', 'alt']);
        appendInline(to, img, fmt);
        return;
    }
    case 'RUBY': case 'RB': case 'RT': {
        // a reading inside a reading (a table between them lets the parser make one) would not
        // survive being read again: its text joins the outer one
        if (name !== 'RUBY' && fmt.inRubyPart) { cleanChildren(n, to, next, inBlock); return; }
        var el = pasteDoc().createElement(name.toLowerCase());
        var part = {};
        Object.keys(next).forEach(function (k) { part[k] = next[k]; });
        part.inRubyPart = name !== 'RUBY';
        cleanChildren(n, el, part, true);
        if (el.firstChild) appendInline(to, el, fmt);
        return;
    }
    case 'UL': case 'OL': {
        var list = pasteDoc().createElement(name.toLowerCase());
        cleanChildren(n, list, next, false);
        if (list.firstChild) appendBlock(to, list);
        return;
    }
    case 'LI': {
        var li = pasteDoc().createElement('li');
        var liAlign = pastedAlign(n);
        if (liAlign) li.setAttribute('style', 'text-align: ' + liAlign + ';');
        cleanChildren(n, li, next, true);
        if (to.nodeName === 'UL' || to.nodeName === 'OL') to.appendChild(li);
        else { var ul = pasteDoc().createElement('ul'); ul.appendChild(li); appendBlock(to, ul); }
        return;
    }
    case 'TABLE': {
        var table = pasteDoc().createElement('table');
        keepAttributes(n, table, ['border', 'cellpadding', 'cellspacing']); // its rules and spacing
        var body = null;
        // rows of every section go into one body, as the parser makes it
        (function rows(from) {
            for (var c = from.firstElementChild; c; c = c.nextElementSibling) {
                var cn = c.localName.toUpperCase();
                if (cn === 'TR') {
                    if (!body) body = table.appendChild(pasteDoc().createElement('tbody'));
                    var tr = pasteDoc().createElement('tr');
                    for (var cell = c.firstElementChild; cell; cell = cell.nextElementSibling) {
                        var cellName = cell.localName.toUpperCase();
                        if (cellName !== 'TD' && cellName !== 'TH') continue;
                        var td = pasteDoc().createElement(cellName.toLowerCase());
                        keepAttributes(cell, td, ['colspan', 'rowspan']);
                        var cellFmt = mergedFormats(next, cell, cellName);
                        if (cellName === 'TH') cellFmt = inBoldBlock(cellFmt);
                        cleanChildren(cell, td, cellFmt, true);
                        tidyPasted(td);
                        tr.appendChild(td);
                    }
                    if (tr.firstChild) body.appendChild(tr);
                } else if (cn === 'TBODY' || cn === 'THEAD' || cn === 'TFOOT') {
                    rows(c);
                } else if (cn === 'CAPTION') {
                    var cap = pasteDoc().createElement('p');
                    cleanChildren(c, cap, next, true);
                    if (cap.firstChild) appendBlock(to, cap);
                }
            }
        })(n);
        if (body && body.firstChild) appendBlock(to, table); // rows without cells make no table
        return;
    }
    default:
        cleanChildren(n, to, next, inBlock);
    }
}

// Copies the attributes of `from` that the rules keep on `to`'s kind of element.
function keepAttributes(from, to, names) {
    names.forEach(function (attr) {
        var v = pastedAttribute(to.nodeName, attr, from.getAttribute(attr));
        if (v !== null) to.setAttribute(attr, v);
    });
}

function cleanBox(n, to, fmt) {
    var box = pasteDoc().createElement('span');
    var style = 'border: 1px solid black; padding: 4px; display: inline-block;';
    var bg = cssColorHex(n.style.backgroundColor);
    if (bg) box.setAttribute('style', style + ' background-color: ' + bg + ';'); else box.setAttribute('style', style);
    cleanChildren(n, box, fmt, true);
    tidyPasted(box);
    if (box.firstChild) appendInline(to, box, fmt);
}

// Puts inline content at the end of `to`: in a block or list item as it is; beside blocks, into
// a paragraph of its own (the last one, when the content before was inline too).
function appendInline(to, node, fmt) {
    if (to.nodeType === 1 && LIST_TAGS[to.nodeName] === 1) { // shown between the items: an item of its own
        mergeInline(looseItem(to), node);
        return;
    }
    if (to.nodeType === 1 && PASTE_STRUCTURE[to.nodeName] === 1) return;
    if (to.nodeType === 11 && to.lastChild && to.lastChild.nodeType === 1 && to.lastChild.getAttribute('data-folio-loose') === '1') {
        mergeInline(to.lastChild, node);
        return;
    }
    if (to.nodeType === 11) {
        var p = pasteDoc().createElement('p');
        p.setAttribute('data-folio-loose', '1');
        p.appendChild(node);
        to.appendChild(p);
        return;
    }
    mergeInline(to, node);
}

// Neighbouring copies of one formatting element become one (a copy formats every word alone).
function mergeInline(to, node) {
    var prev = to.lastChild;
    if (prev && node.nodeType === 1 && prev.nodeType === 1 && prev.nodeName === node.nodeName &&
        /^(B|I|U|FONT)$/.test(node.nodeName) && prev.cloneNode(false).isEqualNode(node.cloneNode(false))) {
        while (node.firstChild) mergeInline(prev, node.firstChild);
        if (node.parentNode) node.parentNode.removeChild(node); // emptied: a merge of its parent goes on
        return;
    }
    if (prev && prev.nodeType === 3 && node.nodeType === 3) {
        prev.data += node.data;
        if (node.parentNode) node.parentNode.removeChild(node); // taken: a merge of its parent goes on
        return;
    }
    to.appendChild(node);
}

var LIST_TAGS = { UL: 1, OL: 1 };

// The item that content standing loose in a list goes into: the last one made for such content.
function looseItem(list) {
    var li = list.lastChild;
    if (!li || li.nodeName !== 'LI' || li.getAttribute('data-folio-loose') !== '1') {
        li = list.appendChild(pasteDoc().createElement('li'));
        li.setAttribute('data-folio-loose', '1');
    }
    return li;
}

function appendBlock(to, block) {
    if (to.nodeType === 1 && LIST_TAGS[to.nodeName] === 1 && block.nodeName !== 'LI') {
        // a block standing in a list: an item of its own (a list or table inside it, a paragraph's lines)
        var li = to.appendChild(pasteDoc().createElement('li'));
        if (PASTE_STRUCTURE[block.nodeName] === 1) li.appendChild(block);
        else while (block.firstChild) li.appendChild(block.firstChild);
        return;
    }
    if (to.nodeType === 1 && to.nodeName !== 'LI' && to.nodeName !== 'TD' && to.nodeName !== 'TH') {
        appendLines(to, block); // inside a paragraph-like element: the block's content as lines
        return;
    }
    to.appendChild(block);
}

// A block's content as lines of a paragraph-like element: each paragraph, list item and table cell
// a line of its own, lists and tables inside them included.
function appendLines(to, node) {
    var children = Array.prototype.slice.call(node.childNodes);
    if (PASTE_STRUCTURE[node.nodeName] === 1) {
        children.forEach(function (c) { appendLines(to, c); });
    } else if (/^(P|H[1-6]|LI|TD|TH)$/.test(node.nodeName)) {
        if (to.lastChild) to.appendChild(pasteDoc().createElement('br'));
        children.forEach(function (c) { appendLines(to, c); });
    } else {
        mergeInline(to, node);
    }
}

// Blanks the source used for its layout go: at the start and end of each block and line, and
// doubled between words. Loose text beside blocks becomes a paragraph; empty blocks go.
function tidyPasted(root) {
    var blocks = [root];
    var all = root.querySelectorAll ? root.querySelectorAll('p, h1, h2, h3, h4, h5, h6, li, td, th') : [];
    for (var i = 0; i < all.length; ++i) blocks.push(all[i]);
    blocks.forEach(function (block) {
        if (block.nodeType === 1) block.removeAttribute('data-folio-loose');
        var texts = [], w = document.createTreeWalker(block, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT), t;
        // lines of this block: text runs between its line breaks and inner blocks
        var line = [];
        function endLine() {
            // collapse blanks as a browser shows them
            var prevBlank = true;
            line.forEach(function (node) {
                if (node.nodeType === 1) { prevBlank = false; return; } // a picture stands between words
                var d = node.data, o = '';
                for (var k = 0; k < d.length; ++k) {
                    var ch = d[k];
                    if (ch === ' ') { if (!prevBlank) o += ch; prevBlank = true; } else { o += ch; prevBlank = false; }
                }
                node.data = o;
            });
            for (var j = line.length - 1; j >= 0; --j) {
                if (line[j].nodeType === 1) break;
                var d2 = line[j].data.replace(/ +$/, '');
                line[j].data = d2;
                if (d2 !== '') break;
            }
            line = [];
        }
        while ((t = w.nextNode())) {
            if (t.nodeType === 1) {
                if (t.nodeName === 'BR' || (t !== block && /^(P|H[1-6]|LI|TD|TH|UL|OL|TABLE)$/.test(t.nodeName))) {
                    endLine();
                    if (t !== block && t.nodeName !== 'BR') { // its own turn
                        var next = t;
                        while (next && !next.nextSibling && next !== block) next = next.parentNode;
                        if (!next || next === block) break;
                        w.currentNode = lastLeaf(t) || t;
                    }
                } else if (t.nodeName === 'IMG') {
                    line.push(t);
                }
                continue;
            }
            line.push(t);
        }
        endLine();
    });
    // empty text nodes and formatting elements left empty go; a line break that ends a block goes
    var empties = root.querySelectorAll ? root.querySelectorAll('b, i, u, font, a, ruby, rb, rt, span') : [];
    for (var e = empties.length - 1; e >= 0; --e)
        if (empties[e].textContent === '' && !empties[e].querySelector('img, br')) empties[e].remove();
    var texts = [], tw = document.createTreeWalker(root, NodeFilter.SHOW_TEXT), tt;
    while ((tt = tw.nextNode())) texts.push(tt);
    texts.forEach(function (x) { if (x.data === '') x.remove(); });
    var paras = root.querySelectorAll ? root.querySelectorAll('p, h1, h2, h3, h4, h5, h6') : [];
    for (var q = 0; q < paras.length; ++q) {
        var para = paras[q];
        while (para.lastChild && para.lastChild.nodeName === 'BR' && para.childNodes.length > 1) para.lastChild.remove();
        while (para.firstChild && para.firstChild.nodeName === 'BR' && para.childNodes.length > 1) para.firstChild.remove();
        if (!para.firstChild || para.childNodes.length === 1 && para.firstChild.nodeName === 'BR') para.remove();
    }
    var loose = root.querySelectorAll ? root.querySelectorAll('[data-folio-loose]') : [];
    for (var l = 0; l < loose.length; ++l) loose[l].removeAttribute('data-folio-loose');
}

// The data: and local pictures that a paste of this markup keeps (the address a browser reads
// from each source): only those are written to files or made relative.
function picturesKeptBy(html) {
    pastePending = null;
    pastePictures = [];
    try {
        cleanPastedMarkup(html);
        return pastePictures;
    } finally {
        pastePictures = null;
    }
}

// The editor's markup for pasted markup: a text of markup, or '' when nothing of it stays.
function cleanPastedMarkup(html) {
    var frag = cleanPasted(pastedBody(str(html)));
    var holder = pasteDoc().createElement('div');
    holder.appendChild(frag);
    return holder.innerHTML;
}

// ---- putting pasted markup into the page ------------------------------------------------------

// Blocks whose content is text only: pasted blocks go beside them, splitting them at the caret.
var SPLIT_BLOCKS = { P: 1, H1: 1, H2: 1, H3: 1, H4: 1, H5: 1, H6: 1, PRE: 1, ADDRESS: 1 };

// Puts cleaned markup over the range as one undoable step; blocks split the paragraph they go
// into. Returns the range then selected, or null.
function pasteCleanMarkup(live, html) {
    live = caretAfterTrailingInline(live);
    var frag = parseMarkup(html);
    // a single paragraph is its content
    if (frag.childNodes.length === 1 && frag.firstChild.nodeName === 'P' && !frag.firstChild.hasAttribute('style'))
        return pasteMarkup(overBlankParagraph(live), frag.firstChild.innerHTML);
    var blocks = false;
    for (var c = frag.firstChild; c; c = c.nextSibling)
        if (c.nodeType === 1 && PASTE_BLOCKS[c.nodeName] === 1) blocks = true;
    if (!blocks) return pasteMarkup(overBlankParagraph(live), html);
    var range = frozen(live);
    var startBlock = blockOf(range.startContainer), endBlock = blockOf(range.endContainer);
    var split = SPLIT_BLOCKS[startBlock.tagName] === 1 && startBlock.parentNode && startBlock.parentNode.nodeType === 1;
    var unit;
    if (split && (startBlock === endBlock || endBlock.parentNode === startBlock.parentNode)) {
        var from = nodeIndex(startBlock);
        unit = new EditUnit(startBlock.parentNode, from, nodeIndex(endBlock) - from + 1, false);
    } else {
        unit = unitForRange(live);
        split = split && !unit.inner && unit.nodes()[0] === startBlock;
    }
    return editExactly(unit, function (scratch) {
        var r = scratch.range(range);
        var sb = scratch.twinOf(startBlock), eb = scratch.twinOf(endBlock);
        var tail = deleteAcrossBlocks(r, sb, eb);
        hoistOutOfRuby(r);
        var pasted = parseMarkup(html);
        if (tail) sb.appendChild(tail);
        // A blank paragraph (a no-break space holding a line, as a new page has) is replaced.
        if (split && /^[\s\u00a0]*$/.test(sb.textContent) && !sb.querySelector(':not(br)')) {
            while (sb.firstChild) sb.firstChild.remove();
            r.setStart(sb, 0);
            r.collapse(true);
        }
        var at = splitUpTo(r, split ? sb : null, sb);
        var first = at.before, second = at.after; // the halves (split) or null
        var nodes = Array.prototype.slice.call(pasted.childNodes);
        var caretNode = null, caretOffset = 0;
        // the first paragraph's content continues the split paragraph, the last one's leads the second
        if (first && nodes.length && nodes[0].nodeName === 'P' && !nodes[0].hasAttribute('style')) {
            var p0 = nodes.shift();
            while (p0.firstChild) first.appendChild(p0.firstChild);
        }
        var lastMerged = null;
        if (second && nodes.length && nodes[nodes.length - 1].nodeName === 'P' && !nodes[nodes.length - 1].hasAttribute('style')) {
            var pl = nodes.pop();
            caretOffset = pl.childNodes.length;
            while (pl.lastChild) second.insertBefore(pl.lastChild, second.firstChild);
            lastMerged = second;
        }
        var ref = at.ref;
        nodes.forEach(function (n) { at.parent.insertBefore(n, ref); });
        if (first && isEmptyBlock(first)) first.remove();
        if (second && isEmptyBlock(second) && (nodes.length || first && first.parentNode)) second.remove();
        var caret = document.createRange();
        if (lastMerged && lastMerged.parentNode) {
            caret.setStart(lastMerged, caretOffset);
        } else if (nodes.length) {
            var end = nodes[nodes.length - 1];
            caretNode = lastLeaf(end);
            if (caretNode.nodeType === 3) caret.setStart(caretNode, caretNode.data.length);
            else if (caretNode === end) caret.setStartAfter(end);
            else caret.setStartAfter(caretNode);
        } else {
            return false;
        }
        caret.collapse(true);
        return { select: caret };
    });
}

// A caret in a blank paragraph (a no-break space holding a line, as a new page has): the range
// over its blank, which inline content replaces instead of continuing.
function overBlankParagraph(live) {
    if (!live.collapsed) return live;
    var block = blockOf(live.startContainer);
    if (SPLIT_BLOCKS[block.tagName] !== 1 || block.textContent === '' || !/^[\s\u00a0]*$/.test(block.textContent) ||
        block.querySelector(':not(br)'))
        return live;
    var r = document.createRange();
    r.selectNodeContents(block);
    return r;
}

function isEmptyBlock(el) {
    return el.textContent === '' && !el.querySelector('img, table, ul, ol');
}

// Cuts the copy at a collapsed range up to `top`: what follows the place within `top` comes out
// (elements cut in two are in both halves). Halves of elements left without content go: the page
// had none of them empty there.
function cutAfter(r, top) {
    var chain = [];
    for (var n = r.startContainer; n && n !== top; n = n.parentNode) if (n.nodeType === 1) chain.push(n);
    var after = document.createRange();
    after.setStart(r.startContainer, r.startOffset);
    after.setEnd(top, top.childNodes.length);
    var rest = after.extractContents();
    var clones = [];
    for (var c = rest.firstChild, i = 0; c && c.nodeType === 1 && i < chain.length; c = c.firstChild, ++i) clones.push(c);
    clones.reverse().forEach(function (el) { if (isEmptyInline(el)) el.remove(); });
    chain.forEach(function (el) { if (el.parentNode && isEmptyInline(el)) el.remove(); });
    return rest;
}

function isEmptyInline(el) {
    return el.textContent === '' && !el.querySelector('img, br, input, iframe, video, object, embed, table');
}

// Splits the copy at a collapsed range: with `block`, the block is cut in two and the answer names
// its halves; otherwise the inline elements around the place are cut up to `container`. Answers
// the parent and the node before which content goes.
function splitUpTo(r, block, container) {
    if (block) {
        var second = block.cloneNode(false);
        second.appendChild(cutAfter(r, block));
        block.parentNode.insertBefore(second, block.nextSibling);
        return { parent: block.parentNode, ref: second, before: block, after: second };
    }
    var rest = cutAfter(r, container);
    var ref = rest.firstChild;
    container.appendChild(rest);
    return { parent: container, ref: ref, before: null, after: null };
}

// ---- the engine's clipboard and drop events ------------------------------------------------

// The text of clipboard markup, its paragraphs and line breaks as line breaks.
function textOfMarkup(html) {
    var clean = parseMarkup(cleanPastedMarkup(html));
    var out = [];
    (function walk(n, lines) {
        for (var c = n.firstChild; c; c = c.nextSibling) {
            if (c.nodeType === 3) lines.push(c.data);
            else if (c.nodeName === 'BR') lines.push('\n');
            else if (c.nodeName === 'RT') continue;
            else if (/^(P|H[1-6]|LI|TR)$/.test(c.nodeName)) { walk(c, lines); lines.push('\n'); }
            else if (/^(TD|TH)$/.test(c.nodeName)) { walk(c, lines); lines.push('\t'); }
            else walk(c, lines);
        }
    })(clean, out);
    return out.join('').replace(/\t\n/g, '\n').replace(/\n+$/, '');
}

// Text as the engine types it: line breaks become new paragraphs or lines, as Enter makes them.
function pastePlainText(text) {
    text = str(text).replace(/\r\n?/g, '\n');
    if (text === '') return false;
    return document.execCommand('insertText', false, text);
}

function pasteFromTransfer(ev, data, range) {
    var pending = pastePending;
    try {
        var html = data.getData('text/html');
        var text = data.getData('text/plain');
        if (pending && pending.plain) {
            // the engine hands a paste of text only no markup: the editor passed it on
            if (text === '' && html === '' && pending.markup) html = pending.markup;
            if (text === '' && html !== '') text = textOfMarkup(html);
            ev.preventDefault();
            if (range) selectRange(range);
            pastePlainText(text);
            return;
        }
        if (html === '') {
            if (text === '' && data.types && Array.prototype.indexOf.call(data.types, 'Files') >= 0)
                ev.preventDefault(); // a picture the editor did not write to a file: nothing goes in
            return; // text: as the engine pastes it
        }
        ev.preventDefault();
        var clean = cleanPastedMarkup(html);
        if (clean === '') {
            if (range) selectRange(range);
            if (text !== '') pastePlainText(text);
            return;
        }
        var r = range || currentRange() || defaultRange();
        pasteCleanMarkup(r, clean);
    } finally {
        pastePending = null;
    }
}

function editableTarget(ev) {
    var t = ev.target;
    return document.designMode === 'on' || !!(t && (t.nodeType === 1 ? t : t.parentElement) && (t.nodeType === 1 ? t : t.parentElement).isContentEditable);
}

var pasteEvents = 0; // paste events seen in this document

function onPaste(ev) {
    ++pasteEvents;
    if (!editableTarget(ev) || !ev.clipboardData) { pastePending = null; return; }
    pasteFromTransfer(ev, ev.clipboardData, null);
}

var draggingHere = false; // a drag that started in this page: the engine moves its own content

function onDrop(ev) {
    if (draggingHere || !editableTarget(ev) || !ev.dataTransfer) return;
    var data = ev.dataTransfer;
    if (data.getData('text/html') === '') { pastePending = null; return; }
    var at = document.caretRangeFromPoint(ev.clientX, ev.clientY);
    pasteFromTransfer(ev, data, at);
}

function installPasteListeners() {
    document.addEventListener('paste', onPaste, true);
    document.addEventListener('drop', onDrop, true);
    document.addEventListener('dragstart', function () { draggingHere = true; }, true);
    document.addEventListener('dragend', function () { draggingHere = false; }, true);
}

var paste = {
    // What the next paste or drop brings that the editor has prepared: pictures written to files.
    prepare: function (pending) { pastePending = pending || null; },
    // Paste events seen so far (they arrive from the engine at their own time).
    seen: function () { return pasteEvents; },
    // The editor's markup for markup from the clipboard.
    clean: function (html) { return cleanPastedMarkup(html); },
    // Text over the selection, as a paste of text only puts it.
    text: function (text) { return pastePlainText(text); },
    // The text a paste of text only takes from clipboard markup.
    textOf: function (html) { return textOfMarkup(html); },
    // Cleaned markup from the clipboard over the selection, as a paste puts it.
    markup: function (html) {
        var clean = cleanPastedMarkup(html);
        if (clean === '') return false;
        pasteCleanMarkup(currentRange() || defaultRange(), clean);
        return true;
    },
};
