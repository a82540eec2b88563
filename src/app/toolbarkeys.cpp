/*
 * Moves keyboard focus among toolbar items through an event filter that watch() installs on each
 * of them. The row is asked for anew at every key press, so items may come and go between presses.
 * A key handled here returns true and stops there; any other goes on to the item.
 */
#include "toolbarkeys.h"

#include "tspeedbutton.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>

namespace folio {

ToolbarKeys::ToolbarKeys(std::function<QList<QWidget *>()> row, std::function<void()> leave, QObject *parent)
    : QObject(parent), m_row(std::move(row)), m_leave(std::move(leave))
{}

void ToolbarKeys::watch(QWidget *item) { item->installEventFilter(this); }

void ToolbarKeys::enter()
{
    const QList<QWidget *> row = m_row();
    if (row.isEmpty())
        return;
    // The QPointer turns null once its widget is destroyed; a living item that has left the row
    // gives way to the first one too.
    moveTo(m_last && row.contains(m_last.data()) ? m_last.data() : row.first());
}

bool ToolbarKeys::holdsFocus() const
{
    QWidget *focus = QApplication::focusWidget();
    return focus && m_row().contains(focus);
}

void ToolbarKeys::moveTo(QWidget *item)
{
    // Only moves made here are remembered: focus gained another way just repaints in
    // eventFilter().
    m_last = item;
    item->setFocus(Qt::TabFocusReason);
    item->update();
}

bool ToolbarKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        static_cast<QWidget *>(watched)->update(); // the focus frame
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *item = static_cast<QWidget *>(watched);
    const QList<QWidget *> row = m_row();
    const qsizetype at = row.indexOf(item);
    // Past this check the row holds at least one item, so the modulo below cannot divide by zero.
    if (at < 0)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const bool combo = qobject_cast<QComboBox *>(item) != nullptr;
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    switch (key->key()) {
    case Qt::Key_Left:
        // Adding size - 1 steps back without going negative: of 5 items, index 0 gives (0 + 4) % 5
        // = 4, the last.
        moveTo(row.at((at + row.size() - 1) % row.size()));
        return true;
    case Qt::Key_Right:
        moveTo(row.at((at + 1) % row.size()));
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (combo) { // opens the list: a step of the arrows would set the style at once
            static_cast<QComboBox *>(item)->showPopup();
            return true;
        }
        moveTo(row.at((at + (key->key() == Qt::Key_Up ? row.size() - 1 : 1)) % row.size()));
        return true;
    case Qt::Key_Home:
        moveTo(row.first());
        return true;
    case Qt::Key_End:
        moveTo(row.last());
        return true;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (auto *button = qobject_cast<TSpeedButton *>(item)) {
            // A held key presses once; its repeats are still swallowed.
            if (!key->isAutoRepeat())
                button->press();
            return true;
        }
        if (combo) {
            static_cast<QComboBox *>(item)->showPopup();
            return true;
        }
        return false;
    case Qt::Key_Escape:
        m_leave();
        return true;
    default:
        return false;
    }
}

} // namespace folio
