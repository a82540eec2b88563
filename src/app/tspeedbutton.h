#pragma once
// A toolbar button: never takes the keyboard focus, and reports which mouse button went down on it
// (one button acts on the press itself rather than on a click).

#include <QToolButton>

namespace folio {

class TSpeedButton : public QToolButton {
    Q_OBJECT
public:
    explicit TSpeedButton(QWidget *parent = nullptr);

Q_SIGNALS:
    void mouseDown(Qt::MouseButton button);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

} // namespace folio
