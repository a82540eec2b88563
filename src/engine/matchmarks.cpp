/*
 * Paints translucent boxes over the web view where the page reports matches. setActive and
 * schedule lead to refresh, which sends a query without waiting; the answer replaces the stored
 * boxes and shows or hides the widget, and paintEvent draws what is stored. The counter m_asked
 * ties each answer to its request, so an answer overtaken by a newer request is dropped.
 */
#include "matchmarks.h"

#include <QPainter>
#include <QTimer>
#include <QWebEngineView>

namespace folio::engine {

MatchMarks::MatchMarks(QWebEngineView *view, std::shared_ptr<Bridge> bridge)
    : QWidget(view), m_view(view), m_bridge(std::move(bridge))
{
    setObjectName(QStringLiteral("folio-match-marks"));
    // The widget covers the whole view, so mouse events must pass through it to reach the page.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void MatchMarks::setActive(bool active)
{
    m_active = active;
    if (!active) {
        ++m_asked; // an answer on its way is no longer wanted
        m_boxes.clear();
        setProperty("boxes", 0);
        hide();
        m_bridge->callAsync(Bridge::Table::Editor, "clearMatchMarks", {});
        return;
    }
    schedule();
}

void MatchMarks::schedule()
{
    // m_posted stays set until the timer fires, so a burst of scroll or resize signals costs one
    // query.
    if (!m_active || m_posted || !m_view)
        return;
    m_posted = true;
    QTimer::singleShot(0, this, [this] {
        m_posted = false;
        refresh();
    });
}

// Asks the page without waiting for it: this runs on engine signals, where a call that waits
// could stall.
void MatchMarks::refresh()
{
    if (!m_active || !m_view || m_bridge->isLoading() || m_bridge->isDead()) {
        m_boxes.clear();
        hide();
        return;
    }
    const quint64 asked = ++m_asked;
    m_bridge->callAsync(Bridge::Table::Editor, "matchBoxes", {},
                        [this, self = QPointer<MatchMarks>(this), asked](const QVariant &v) {
                            // self is tested first, because m_asked and m_view belong to a widget
                            // that may be gone when the answer arrives.
                            if (!self || asked != m_asked || !m_view)
                                return;
                            // The page's numbers are unzoomed: at a zoom of 1.5, an x of 100 is
                            // painted at 150.
                            const double zoom = m_view->zoomFactor();
                            m_boxes.clear();
                            for (const QVariant &b : v.toList()) {
                                const QVariantMap m = b.toMap();
                                m_boxes.append({QRectF(m.value(QStringLiteral("x")).toDouble() * zoom,
                                                       m.value(QStringLiteral("y")).toDouble() * zoom,
                                                       m.value(QStringLiteral("w")).toDouble() * zoom,
                                                       m.value(QStringLiteral("h")).toDouble() * zoom),
                                                m.value(QStringLiteral("c")).toBool()});
                            }
                            setProperty("boxes", int(m_boxes.size())); // for tests: the boxes painted
                            if (m_boxes.isEmpty()) {
                                hide();
                                return;
                            }
                            // Taken anew with each answer, so the overlay follows the view's size.
                            setGeometry(m_view->rect());
                            show();
                            raise();
                            update();
                        });
}

void MatchMarks::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The engine's own colours for its matches: yellow, the current one orange; translucent so
    // the text and the selection show through.
    for (const Box &b : m_boxes)
        p.fillRect(b.rect, b.current ? QColor(255, 150, 50, 110) : QColor(255, 230, 0, 110));
}

} // namespace folio::engine
