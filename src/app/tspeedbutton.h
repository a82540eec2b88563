#pragma once
// A toolbar button: never takes the keyboard focus by itself (a click leaves it where it was), and
// reports which mouse button went down on it (one button acts on the press itself rather than on a
// click). The toolbar's keyboard access gives it the focus on purpose; it then shows it.

#include <QToolButton>

namespace folio {

class TSpeedButton : public QToolButton {
    Q_OBJECT
public:
    explicit TSpeedButton(QWidget *parent = nullptr);

    // What a left click does, from the keyboard.
    void press();

Q_SIGNALS:
    void mouseDown(Qt::MouseButton button);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

} // namespace folio
