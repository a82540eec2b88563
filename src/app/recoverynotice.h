#pragma once
// A line at the foot of the page that says when unsaved work can no longer be kept in the recovery
// file, and when it can again. It only informs: it takes no focus and asks nothing, so typing goes
// on while the editor keeps trying.

#include <QLabel>
#include <QTimer>

namespace folio {

class UnsavedWork;

class RecoveryNotice : public QLabel {
    Q_OBJECT
public:
    static constexpr int kShowWorkingMs = 8000; // how long the all-clear stays

    explicit RecoveryNotice(QWidget *parent);
    // Follows the failures of `work`'s recovery writes.
    void watch(UnsavedWork *work);
    // Places the line over the bottom of `area` (the page's rectangle in the parent).
    void place(const QRect &area);

    static QString failingText(const QString &cause);
    static QString workingText();

private:
    QTimer m_hide;
    QRect m_area;
};

} // namespace folio
