#pragma once
// The local files a drag carries: both the page view and the source pane hand them to the window
// instead of opening them.

#include <QStringList>

class QMimeData;

namespace folio {

// The local files among the drag data's URLs, as native paths in their order (empty for a null
// drag, one without URLs, or one whose URLs are all remote).
QStringList LocalFiles(const QMimeData *mime);

} // namespace folio
