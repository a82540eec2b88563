#pragma once
// Resize handles for a picture selected in design mode: widgets over the view, never part of the
// document. Internal to the engine layer.

#include "bridge.h"

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QVariantMap>

#include <memory>

class QMouseEvent;
class QWebEngineView;

namespace folio::engine {

namespace resize {
class Handle;
}

// Resize handles for a picture selected in design mode. The engine has no object resizing of its
// own; the handles are widgets over the view, so nothing of them ever enters the document.
class ResizeHandles {
public:
    ResizeHandles(QWebEngineView *view, std::shared_ptr<Bridge> bridge);

    // Looks again at the selection once control is back at the event loop.
    void schedule();
    void hide();
    bool enabledForDocument = false; // set false while nothing is loaded

private:
    void refresh();
    void place(const QVariantMap &rect);
    QSizeF sizeFor(int corner, QMouseEvent *e) const;
    void press(int, QMouseEvent *e);
    void move(int corner, QMouseEvent *e);
    void release(int corner, QMouseEvent *e);

    QPointer<QWebEngineView> m_view;
    std::shared_ptr<Bridge> m_bridge;
    resize::Handle *m_handles[4] = {};
    bool m_posted = false;
    bool m_dragging = false;
    quint64 m_asked = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QRectF m_start;
    QPointF m_pressAt;
};

} // namespace folio::engine
