// Whether the document has changed since the editor last called it clean (loaded or saved), and
// its markup handed over in pieces. Runs in the editor's isolated world; kept apart from the
// object model so that a keystroke costs no more than a counter step here.
(function () {
    'use strict';
    if (typeof window.__folioChanges === 'object')
        return;

    // Counts changes of this document. It starts anywhere, so that a clean point's name is not
    // taken by the next document's (a fingerprint sent for one must not land on the other).
    var generation = Math.floor(Math.random() * 0x100000) * 0x100000000;
    var dirty = false;   // changed since the clean point
    var cleanMark = -1;  // the generation that names the clean point
    var print = null;    // fingerprint of the markup at the clean point, once known
    var recheck = false; // undone or redone since the last comparison
    var pieces = null;   // markup being handed over
    var watching = false; // the observer sees every change (from the first clean point on)
    var job = null;      // a big page's markup being read in slices

    function markup() { return document.documentElement ? document.documentElement.outerHTML : ''; }

    // The length and two 32-bit multiply-xor lanes over the UTF-16 code units, mixed at the end.
    // engine::MarkupPrint computes the same in C++, so either side may fingerprint a markup.
    function printOf(text) {
        var a = 0x2545f491, b = 0x6c8e9cf5;
        for (var i = 0; i < text.length; ++i) {
            var c = text.charCodeAt(i);
            a = Math.imul(a ^ c, 0x9e3779b1);
            b = Math.imul(b ^ c, 0x85ebca77);
        }
        a = Math.imul(a ^ (a >>> 15), 0x2c1b3c6d);
        b = Math.imul(b ^ (b >>> 13), 0x297a2d39);
        a ^= b >>> 16;
        b ^= a >>> 16;
        return { n: text.length, a: a >>> 0, b: b >>> 0 };
    }

    // A big page's markup is read a few milliseconds at a time, one slice per call of the
    // caller's, so that a key pressed meanwhile waits for one slice, not for the whole read.
    var SLICE_MS = 12;
    var PLAIN = /^[^&<>\u00a0]*$/;
    var SLICED_FROM = 256; // children of the body; fewer are read at once

    // The markup around the body's children: the root with its other children whole and the body
    // empty, split where the body's children go.
    function around(root, body) {
        var mark = 'folio-' + Math.random().toString(36).slice(2) + '-' + generation;
        var outer = root.cloneNode(false);
        for (var n = root.firstChild; n; n = n.nextSibling) {
            if (n === body) outer.appendChild(body.cloneNode(false)).appendChild(document.createComment(mark));
            else outer.appendChild(n.cloneNode(true));
        }
        var text = outer.outerHTML, at = text.indexOf('<!--' + mark + '-->');
        return at < 0 ? null : [text.slice(0, at), text.slice(at + mark.length + 7)];
    }

    function startSlicedRead() {
        var root = document.documentElement, body = document.body;
        if (!watching || !root || !body || body.parentNode !== root || body.childNodes.length < SLICED_FROM)
            return null;
        var edges = around(root, body);
        if (!edges) return null;
        // Text and comments between the body's elements are written as the body writes them.
        return { parts: [edges[0]], end: edges[1], holder: body.cloneNode(false), next: body.firstChild,
                 generation: generation, text: null };
    }

    // One slice of the read. A change made since the read began would leave the slices from two
    // different pages: the rest is then read at once, so that a page that keeps changing is
    // still kept (it waits for that one read, as a small page always does).
    function readSlice(j) {
        settle();
        if (generation !== j.generation) {
            j.text = markup();
            j.generation = generation;
            j.parts = null;
            j.next = null;
            return;
        }
        var until = performance.now() + SLICE_MS;
        for (var k = 0; j.next && (++k % 16 !== 0 || performance.now() < until); j.next = j.next.nextSibling) {
            if (j.next.nodeType === 1) {
                j.parts.push(j.next.outerHTML);
            } else if (j.next.nodeType === 3 && PLAIN.test(j.next.data)) {
                j.parts.push(j.next.data); // the line breaks between elements: nothing to escape
            } else {
                j.holder.appendChild(j.next.cloneNode(false));
                j.parts.push(j.holder.innerHTML);
                j.holder.textContent = '';
            }
        }
        if (!j.next) {
            j.parts.push(j.end);
            j.text = j.parts.join('');
            j.parts = null;
        }
    }

    function samePrint(p, q) { return p !== null && q !== null && p.n === q.n && p.a === q.a && p.b === q.b; }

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

    function onInput(ev) {
        changed();
        if (ev.inputType === 'historyUndo' || ev.inputType === 'historyRedo')
            recheck = true;
    }

    window.__folioChanges = {
        // The current state is the clean point; answers the generation that names it, or -1.
        // Opening a document drops its listeners, so they are put back here each time.
        // `expected`: the generation of the markup that was saved. A change after it was read
        // (input already on its way then) keeps the document changed: that change is in no file.
        // `given`: the fingerprint of the markup at the clean point, when the caller has it
        // (the markup it saved, or read in the same call); `later`: it will come with cleanPrint.
        // Otherwise it is taken here, so that no keystroke ever has to.
        markClean: function (expected, given, later) {
            if (typeof expected === 'number') {
                settle();
                if (generation !== expected) {
                    print = null; // undo can no longer lead back to what the file holds
                    cleanMark = -1;
                    return -1;
                }
            }
            observer.takeRecords();
            observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
            document.addEventListener('input', onInput, true);
            watching = true;
            dirty = false;
            recheck = false;
            print = given ? { n: given.n, a: given.a, b: given.b } : later ? null : printOf(markup());
            cleanMark = ++generation;
            return cleanMark;
        },
        // The fingerprint of the clean point named `mark`, made by the caller from the markup it
        // read with the mark. It may come after later changes: it still describes that point.
        cleanPrint: function (mark, given) {
            if (mark === cleanMark && print === null)
                print = { n: given.n, a: given.a, b: given.b };
            return 0;
        },
        printOf: printOf,
        // Undo and redo are compared with the clean point only when asked, never per keystroke.
        state: function () {
            settle();
            if (dirty && recheck && print !== null) {
                recheck = false;
                if (samePrint(printOf(markup()), print))
                    dirty = false;
            }
            return { m: dirty, g: generation };
        },
        // The markup now, in pieces of at most `size` characters: begin answers the length and
        // the generation it shows, or `w` when a big page is read in slices: each poll reads one
        // and answers the same once the read has ended, `w` while it goes on, or `f` when a
        // change ended it.
        begin: function () {
            settle();
            pieces = null;
            job = startSlicedRead();
            if (job !== null)
                return { w: 1 };
            pieces = markup();
            return { n: pieces.length, g: generation };
        },
        poll: function () {
            if (job === null)
                return { f: 1 };
            readSlice(job);
            if (job.text === null) return { w: 1 };
            pieces = job.text;
            var g = job.generation;
            job = null;
            return { n: pieces.length, g: g };
        },
        piece: function (from, size) { return pieces === null ? null : pieces.substr(from, size); },
        end: function () { pieces = null; job = null; return 0; },
    };
})();
