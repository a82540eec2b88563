#pragma once
// The toolbar from the keyboard: one of its items has the focus, the arrows move it along the row
// (Home and End to its ends), Space or Return presses a button, Esc leaves. Its buttons never take
// the focus from a click; only this gives it to them.

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace folio {

class ToolbarKeys : public QObject {
    Q_OBJECT
public:
    // `row`: the items that can have the focus now, left to right; `leave`: where Esc goes.
    ToolbarKeys(std::function<QList<QWidget *>()> row, std::function<void()> leave, QObject *parent = nullptr);

    void watch(QWidget *item);
    // Gives the focus to the item that had it last (the first item the first time).
    void enter();
    // Whether the focus is on one of the row's items.
    bool holdsFocus() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void moveTo(QWidget *item);
    std::function<QList<QWidget *>()> m_row;
    std::function<void()> m_leave;
    QPointer<QWidget> m_last;
};

} // namespace folio
