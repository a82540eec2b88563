// ---- paste rules --------------------------------------------------------------------------------
// What pasted markup may bring, as plain tables and functions of texts: no document is needed
// here, so these rules are tested on their own.

// What each element becomes: 'keep' (the element, with the attributes its rule allows), 'block'
// (a paragraph-like block), 'unwrap' (its content only), 'drop' (with its content), 'container'
// (a paragraph when it holds text, its blocks otherwise) or a tag name (renamed). Elements not named
// here are unwrapped.
var PASTE_RULES = {
    P: 'block', H1: 'block', H2: 'block', H3: 'block', H4: 'block', H5: 'block', H6: 'block',
    UL: 'keep', OL: 'keep', LI: 'keep', TABLE: 'keep', TBODY: 'keep', THEAD: 'TBODY', TFOOT: 'TBODY',
    TR: 'keep', TD: 'keep', TH: 'keep', CAPTION: 'block',
    BR: 'keep', B: 'keep', STRONG: 'B', I: 'keep', EM: 'I', U: 'keep', INS: 'U',
    A: 'keep', IMG: 'keep', FONT: 'keep', RUBY: 'keep', RB: 'keep', RT: 'keep', RP: 'drop',
    DIV: 'container', SECTION: 'container', ARTICLE: 'container', MAIN: 'container', HEADER: 'container',
    FOOTER: 'container', NAV: 'container', ASIDE: 'container', BLOCKQUOTE: 'container', CENTER: 'container',
    FIGURE: 'container', BODY: 'container', FORM: 'container', FIELDSET: 'container', DL: 'container',
    ADDRESS: 'P', PRE: 'P', FIGCAPTION: 'P', DT: 'P', DD: 'P', LEGEND: 'P', HR: 'drop',
    HEAD: 'drop', TITLE: 'drop', META: 'drop', LINK: 'drop', STYLE: 'drop', SCRIPT: 'drop', NOSCRIPT: 'drop',
    TEMPLATE: 'drop', IFRAME: 'drop', FRAME: 'drop', FRAMESET: 'drop', OBJECT: 'drop', EMBED: 'drop',
    APPLET: 'drop', CANVAS: 'drop', VIDEO: 'drop', AUDIO: 'drop', SOURCE: 'drop',
    TRACK: 'drop', AREA: 'drop', NOEMBED: 'drop', NOFRAMES: 'drop', XMP: 'P', PLAINTEXT: 'P', LISTING: 'P', INPUT: 'drop', SELECT: 'drop', BUTTON: 'unwrap',
    TEXTAREA: 'drop', COLGROUP: 'drop', COL: 'drop', BASE: 'drop', WBR: 'drop', XML: 'drop',
};

// Formulas keep their text and leave their annotations (which are not shown) behind: the paste
// reads them by their namespace, as it does drawings.

// Drawings keep the text they show (text elements, and HTML inside foreignObject); everything
// else of them (shapes, titles, descriptions, styles, scripts, definitions) goes. Lower case: the
// names of drawing elements keep their case.
var DRAWING_TEXT = { svg: 1, g: 1, a: 1, 'switch': 1, text: 1, tspan: 1, textpath: 1, foreignobject: 1 };

// The rule of an element by its name: { rule: 'keep' | 'block' | 'container' | 'unwrap' | 'drop',
// name: the element it becomes (upper case) }.
function pasteRule(tagName) {
    var name = String(tagName).toUpperCase();
    var rule = Object.prototype.hasOwnProperty.call(PASTE_RULES, name) ? PASTE_RULES[name] : 'unwrap';
    if (rule === 'P') return { rule: 'block', name: 'P' };
    if (rule === 'block') return { rule: 'block', name: /^H[1-6]$/.test(name) ? name : 'P' };
    if (rule === 'keep' || rule === 'container' || rule === 'unwrap' || rule === 'drop') return { rule: rule, name: name };
    return { rule: 'keep', name: rule };
}

// Attributes kept on pasted elements, by element: the value as it stays, or null. Sizes are whole
// numbers of pixels (a table's border and spacing may be 0); spans count cells, 1 being the default.
var PASTE_ATTRIBUTES = {
    IMG: { width: 'pixels', height: 'pixels', alt: 'text' },
    TABLE: { border: 'size', cellpadding: 'size', cellspacing: 'size' },
    TD: { colspan: 'span', rowspan: 'span' },
    TH: { colspan: 'span', rowspan: 'span' },
};

function pastedAttribute(tagName, attr, value) {
    var allowed = PASTE_ATTRIBUTES[String(tagName).toUpperCase()];
    var kind = allowed && Object.prototype.hasOwnProperty.call(allowed, attr) ? allowed[attr] : null;
    if (!kind || value === null || value === undefined) return null;
    var v = String(value);
    if (kind === 'text') return v;
    v = v.trim();
    if (!/^\d{1,5}$/.test(v)) return null;
    var n = Number(v);
    if (kind === 'pixels') return n > 0 ? String(n) : null;
    if (kind === 'span') return n > 1 && n <= 1000 ? String(n) : null;
    return String(n); // size: 0 is a value of its own (no rules, no spacing)
}

// The address a browser takes from an attribute value, as the URL standard reads it: C0 controls
// and spaces around it are trimmed, and tabs and line ends inside it removed, before the scheme is
// read. "java<TAB>script:" is a script link to a browser.
function browserUrl(value) {
    return String(value === null || value === undefined ? '' : value)
        .replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, '')
        .replace(/[\t\n\r]/g, '');
}

// The scheme of such an address in lower case, or '' for a relative reference (which takes the
// page's own scheme).
function urlScheme(url) {
    var m = /^([a-zA-Z][a-zA-Z0-9+.-]*):/.exec(url);
    return m ? m[1].toLowerCase() : '';
}

// What pasted links and pictures may point at: places a reader goes to or a picture comes from.
// Everything else (javascript:, data:, vbscript:, blob:, ...) goes, the text of a link stays.
var LINK_SCHEMES = { http: 1, https: 1, mailto: 1, file: 1 };
var PICTURE_SCHEMES = { http: 1, https: 1, file: 1 };

// A pasted link target (`picture` false) or picture source as it may stay in the page, written
// as a browser reads it, or null. Relative references and fragments stay.
function allowedUrl(value, picture) {
    var url = browserUrl(value);
    if (url === '') return null;
    var scheme = urlScheme(url);
    if (scheme === '') return url;
    return (picture ? PICTURE_SCHEMES : LINK_SCHEMES)[scheme] === 1 ? url : null;
}
