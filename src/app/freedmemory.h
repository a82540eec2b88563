#pragma once
// Memory that big transient texts leave behind. A page's markup of megabytes passes through
// several short-lived copies on its way into the window (the engine's answer, the cleaned text, the
// source pane's own); once they are freed, the C library keeps most of that memory in its heap,
// resident, for allocations that may never come.

#include <QtGlobal>

class QObject;

namespace folio {

// Texts of at least this many characters leave enough behind to be worth giving back.
constexpr qsizetype kBigTextChars = 256 * 1024;

// Gives the heap's free memory back to the system from the event loop, once the handler running
// has returned and its copies are gone. Does nothing where the C library cannot.
void ReturnFreedMemorySoon(QObject *context);

} // namespace folio
