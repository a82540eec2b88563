#include "freedmemory.h"

#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace folio {

void ReturnFreedMemorySoon(QObject *context)
{
#if defined(__GLIBC__)
    // glibc raises its threshold for mapping big blocks of their own to the size of the largest
    // one freed, so later copies of a big text land in the heap and stay there when freed.
    QTimer::singleShot(0, context, [] { malloc_trim(0); });
#else
    Q_UNUSED(context);
#endif
}

} // namespace folio
