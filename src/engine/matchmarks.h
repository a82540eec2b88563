#pragma once
// Marks over the view for the matches the editor finds itself (across ruby bases, which the
// engine's find misses): boxes painted by a widget over the view, so nothing of them ever enters
// the document, its markup or its undo history. Internal to the engine layer.

#include "bridge.h"

#include <QPointer>
#include <QRectF>
#include <QVector>
#include <QWidget>

#include <memory>

class QWebEngineView;

namespace folio::engine {

class MatchMarks : public QWidget {
public:
    MatchMarks(QWebEngineView *view, std::shared_ptr<Bridge> bridge);

    // Shows the matches the page holds as marked (stepMatch) from now on, or none.
    void setActive(bool active);
    // Asks the page again once control is back at the event loop (scrolled, resized, edited).
    void schedule();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void refresh();

    struct Box {
        QRectF rect;
        bool current;
    };
    QPointer<QWebEngineView> m_view;
    std::shared_ptr<Bridge> m_bridge;
    QVector<Box> m_boxes;
    bool m_active = false;
    bool m_posted = false;
    quint64 m_asked = 0;
};

} // namespace folio::engine
