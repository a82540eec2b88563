/*
 * Puts four small widgets on the corners of the selected picture and turns dragging one into a new
 * size. Outside a drag, schedule leads to refresh, which asks the page for the rectangle without
 * waiting, and place moves the handles there. A drag runs press, move and release, which make the
 * waiting page calls "begin", "preview" and "commit", each inside a HandlerScope so that engine
 * events are held back. While m_dragging is set, refresh and its late answers leave the handles
 * alone.
 */
#include "resizehandles.h"

#include "webbrowser.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWebEngineView>
#include <QWidget>

#include <algorithm>
#include <functional>

namespace folio::engine {

namespace resize {

// One square handle at a corner of the selected picture.
class Handle : public QWidget {
public:
    Handle(QWidget *parent, int corner) : QWidget(parent), corner(corner)
    {
        setObjectName(QStringLiteral("folio-resize-handle-%1").arg(corner));
        setFocusPolicy(Qt::NoFocus);
        setCursor(corner == 0 || corner == 2 ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
        resize(kSize, kSize);
        hide();
    }
    static constexpr int kSize = 7;
    const int corner; // 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left
    std::function<void(int corner, QMouseEvent *)> onPress, onMove, onRelease;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.setPen(Qt::black);
        // drawRect draws its right and bottom lines one pixel beyond the given size, so the
        // outline of the 7-pixel square is shrunk by one to stay inside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton && onPress)
            onPress(corner, e);
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (onMove)
            onMove(corner, e);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton && onRelease)
            onRelease(corner, e);
    }
};

} // namespace resize

namespace {
QRectF toRect(const QVariant &v)
{
    const QVariantMap m = v.toMap();
    return {m.value(QStringLiteral("x")).toDouble(), m.value(QStringLiteral("y")).toDouble(),
            m.value(QStringLiteral("w")).toDouble(), m.value(QStringLiteral("h")).toDouble()};
}
} // namespace

ResizeHandles::ResizeHandles(QWebEngineView *view, std::shared_ptr<Bridge> bridge)
    : m_view(view), m_bridge(std::move(bridge))
{
    for (int i = 0; i < 4; ++i) {
        // The view is the parent, so it owns the handles and deletes them with itself.
        auto *h = new resize::Handle(view, i);
        h->onPress = [this](int c, QMouseEvent *e) { press(c, e); };
        h->onMove = [this](int c, QMouseEvent *e) { move(c, e); };
        h->onRelease = [this](int c, QMouseEvent *e) { release(c, e); };
        m_handles[i] = h;
    }
}

void ResizeHandles::schedule()
{
    if (m_posted || !m_view)
        return;
    m_posted = true;
    // The view is the timer's context, so a posted refresh is dropped if the view is destroyed
    // first.
    QTimer::singleShot(0, m_view, [this] {
        m_posted = false;
        refresh();
    });
}

void ResizeHandles::hide()
{
    for (QWidget *h : m_handles)
        h->hide();
}

// Asks the page without waiting for it: this runs on engine signals, where a call that waits
// could stall.
void ResizeHandles::refresh()
{
    if (m_dragging || m_bridge->isLoading())
        return;
    if (!enabledForDocument || m_bridge->isDead() || !m_view) {
        hide();
        return;
    }
    const quint64 asked = ++m_asked;
    m_bridge->callAsync(Bridge::Table::Resize, "query", {},
                        [this, alive = std::weak_ptr<bool>(m_alive), asked](const QVariant &v) {
                            // alive is tested before any member is touched, since this object may
                            // be gone by now. A drag may also have begun after the query was sent,
                            // and its preview must win.
                            if (alive.expired() || asked != m_asked || m_dragging)
                                return;
                            place(v.toMap());
                        });
}

void ResizeHandles::place(const QVariantMap &rect)
{
    // An empty map means there is no rectangle to mark.
    if (rect.isEmpty()) {
        hide();
        return;
    }
    const double zoom = m_view->zoomFactor();
    const QRectF r(rect.value(QStringLiteral("x")).toDouble() * zoom, rect.value(QStringLiteral("y")).toDouble() * zoom,
                   rect.value(QStringLiteral("w")).toDouble() * zoom,
                   rect.value(QStringLiteral("h")).toDouble() * zoom);
    const QPointF corners[4] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
    for (int i = 0; i < 4; ++i) {
        // Centres the handle on the corner: for a corner at (100, 40), subtracting 3.5 and
        // rounding gives (97, 37), and the 7 pixels from there run to 103 and 43.
        m_handles[i]->move((corners[i] - QPointF(resize::Handle::kSize / 2.0, resize::Handle::kSize / 2.0)).toPoint());
        m_handles[i]->show();
        m_handles[i]->raise();
    }
}

// Works out the size from the start of the drag, not from the last move, so errors don't add up.
// Left corners grow as the pointer goes left and top corners as it goes up: at zoom 2, a 200 by
// 100 start and corner 0 moved by (-40, -20) give 220 by 110.
QSizeF ResizeHandles::sizeFor(int corner, QMouseEvent *e) const
{
    const double zoom = m_view->zoomFactor();
    // Global positions are needed because the handle moves under the pointer during the preview,
    // which would shift local ones.
    const QPointF d = (e->globalPosition() - m_pressAt) / zoom;
    const double w = corner == 0 || corner == 3 ? m_start.width() - d.x() : m_start.width() + d.x();
    const double h = corner == 0 || corner == 1 ? m_start.height() - d.y() : m_start.height() + d.y();
    // Dragging past the opposite corner stops at 1 instead of giving a zero or negative size.
    return {std::max(1.0, w), std::max(1.0, h)};
}

void ResizeHandles::press(int, QMouseEvent *e)
{
    // Qt doesn't support exceptions leaving an event handler, so a failed call ends here with the
    // handles hidden and no drag begun.
    try {
        HandlerScope scope(m_bridge->gate());
        const QVariant v = m_bridge->call(Bridge::Table::Resize, "begin", {}, QStringLiteral("resize"));
        if (v.toMap().isEmpty()) {
            hide();
            return;
        }
        m_start = toRect(v);
        m_pressAt = e->globalPosition();
        // Set only after "begin" has answered with a rectangle, so move and release can rely on
        // m_start and m_pressAt.
        m_dragging = true;
    } catch (const std::exception &) {
        hide();
    }
}

void ResizeHandles::move(int corner, QMouseEvent *e)
{
    if (!m_dragging)
        return;
    const QSizeF s = sizeFor(corner, e);
    // A failed preview is dropped without ending the drag; the next move sends a complete size
    // again.
    try {
        HandlerScope scope(m_bridge->gate());
        place(m_bridge->call(Bridge::Table::Resize, "preview", {s.width(), s.height()}, QStringLiteral("resize"))
                  .toMap());
    } catch (const std::exception &) {
    }
}

void ResizeHandles::release(int corner, QMouseEvent *e)
{
    if (!m_dragging)
        return;
    // Cleared before the call, so the drag is over even if "commit" throws, and refresh can place
    // the handles again.
    m_dragging = false;
    const QSizeF s = sizeFor(corner, e);
    try {
        HandlerScope scope(m_bridge->gate());
        place(
            m_bridge->call(Bridge::Table::Resize, "commit", {s.width(), s.height()}, QStringLiteral("resize")).toMap());
    } catch (const std::exception &) {
        hide();
    }
}

} // namespace folio::engine
