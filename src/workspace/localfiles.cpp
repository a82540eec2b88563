/*
 * Filters a drag's URLs down to native file paths, keeping duplicates.
 */
#include "localfiles.h"

#include <QDir>
#include <QMimeData>
#include <QUrl>

namespace folio {

QStringList LocalFiles(const QMimeData *mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile())
            paths.append(QDir::toNativeSeparators(url.toLocalFile()));
    return paths;
}

} // namespace folio
