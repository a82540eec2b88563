#include "tspeedbutton.h"

#include <QMouseEvent>
#include <QPainter>

namespace folio {

TSpeedButton::TSpeedButton(QWidget *parent) : QToolButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
}

void TSpeedButton::press()
{
    if (!isEnabled() || !isVisible())
        return;
    Q_EMIT mouseDown(Qt::LeftButton);
    click();
}

void TSpeedButton::mousePressEvent(QMouseEvent *event)
{
    QToolButton::mousePressEvent(event);
    Q_EMIT mouseDown(event->button());
}

void TSpeedButton::paintEvent(QPaintEvent *event)
{
    QToolButton::paintEvent(event);
    if (!hasFocus())
        return;
    // The style draws no focus on a flat button: a frame in the selection colour shows where the
    // keyboard is.
    QPainter p(this);
    QPen pen(palette().color(QPalette::Highlight), 2);
    p.setPen(pen);
    p.drawRect(rect().adjusted(1, 1, -1, -1));
}

} // namespace folio
