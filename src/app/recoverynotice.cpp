/*
 * Shows a failure of the recovery writes until they work again, then an all-clear that a timer
 * hides; both are fitted into the rectangle last given to place().
 */
#include "recoverynotice.h"

#include "unsavedwork.h"

namespace folio {

RecoveryNotice::RecoveryNotice(QWidget *parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("RecoveryNotice"));
    setWordWrap(true);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    setMargin(4);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xFF, 0xF4, 0xC0));
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    hide();
    m_hide.setSingleShot(true);
    connect(&m_hide, &QTimer::timeout, this, &QWidget::hide);
}

QString RecoveryNotice::failingText(const QString &cause)
{
    return QStringLiteral("未保存の変更を復元用ファイルに書き込めません。書き込めるようになるまで試し続けます。\n")
           + cause;
}

QString RecoveryNotice::workingText()
{
    return QStringLiteral("未保存の変更を復元用ファイルに再び書き込めるようになりました。");
}

void RecoveryNotice::watch(UnsavedWork *work)
{
    connect(work, &UnsavedWork::RecoveryFailing, this, [this](const QString &cause) {
        // An all-clear may still be counting down, and its timeout would hide this failure.
        m_hide.stop();
        setText(failingText(cause));
        // The new text may wrap to another number of lines, so the height is worked out again.
        place(m_area);
        show();
        raise();
    });
    connect(work, &UnsavedWork::RecoveryWorking, this, [this] {
        setText(workingText());
        place(m_area);
        show();
        raise();
        m_hide.start(kShowWorkingMs);
    });
}

void RecoveryNotice::place(const QRect &area)
{
    m_area = area;
    const int h = qMin(area.height(), heightForWidth(area.width()));
    // QRect::bottom() is the last row inside: top 35, height 100 gives 134, so a 20-pixel line
    // starts at 115.
    setGeometry(area.left(), area.bottom() + 1 - h, area.width(), h);
}

} // namespace folio
