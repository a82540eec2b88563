#include "tspeedbutton.h"

#include <QMouseEvent>

namespace folio {

TSpeedButton::TSpeedButton(QWidget *parent) : QToolButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
}

void TSpeedButton::mousePressEvent(QMouseEvent *event)
{
    QToolButton::mousePressEvent(event);
    Q_EMIT mouseDown(event->button());
}

} // namespace folio
