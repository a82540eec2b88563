// The editor's side of the document object model. It runs in the editor's isolated world of each
// document, keeps the objects that C++ handles refer to, and answers the bridge's calls.
//
// A call is __folio.call(id, method, args) and answers a text as it is, {v: value} for any other
// value, {o: id, k: kind} for an object, or {e: message}. Ids carry a random per-document epoch so
// a handle from a page that has been left is recognised as stale instead of reaching an unrelated
// object.
//
// The build joins the parts of this folder, in the order src/engine/CMakeLists.txt lists them,
// into one function: handles (the object table), ranges (selection and ranges), edits (undoable
// edits), resize (picture resizing), commands (engine and toolbar commands), blocks (paragraph
// styles, the title), pasterules (what pasted markup may bring, free of the document), paste
// (markup from other programs cleaned on its way in), methods (the
// methods of each kind of object), calls (the call entry).
(function () {
'use strict';
if (typeof window.__folio === 'object')
    return;
