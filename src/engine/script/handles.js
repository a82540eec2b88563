// ---- object handles: the table C++ handles refer to ------------------------------------

var SPAN = 0x1000000; // objects per document
var EPOCH = 1 + Math.floor(Math.random() * 0x0FFFFFFF);
var NOT_SUPPORTED = 'Interface はサポートされていません';
var next = 0;
var byId = new Map();
var idOf = new Map(); // kind -> WeakMap(object -> id), so one object keeps one id

function Ref(kind, obj) { this.kind = kind; this.obj = obj; }
function ref(kind, obj) { return obj === null || obj === undefined ? null : new Ref(kind, obj); }

function register(kind, obj) {
    var known = idOf.get(kind);
    if (!known) { known = new WeakMap(); idOf.set(kind, known); }
    if (typeof obj === 'object' && known.has(obj))
        return known.get(obj);
    if (next + 1 >= SPAN)
        throw new Error('too many objects in one document');
    var id = EPOCH * SPAN + (++next);
    byId.set(id, { kind: kind, obj: obj });
    if (typeof obj === 'object')
        known.set(obj, id);
    return id;
}

// The C++ side lets go of handles it no longer holds: their objects leave the table (the
// document stays, it is asked for again and again).
function release(ids) {
    (ids || []).forEach(function (id) {
        if (Math.floor(id / SPAN) !== EPOCH) return;
        var entry = byId.get(id);
        if (!entry || entry.kind === 'document') return;
        byId.delete(id);
        var known = idOf.get(entry.kind);
        if (known && typeof entry.obj === 'object' && known.get(entry.obj) === id) known.delete(entry.obj);
    });
}

function fail(message) { throw new FolioError(message); }
function FolioError(message) { this.message = message; }

function lookup(id) {
    if (Math.floor(id / SPAN) !== EPOCH)
        fail('このオブジェクトは前のページのものです (ページが切り替わりました)');
    var entry = byId.get(id);
    if (!entry)
        fail('不明なオブジェクトです');
    return entry;
}

function str(v) { return v === null || v === undefined ? '' : String(v); }
