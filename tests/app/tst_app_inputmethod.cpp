// Typing through an input method: while composing, the pre-edit text shows at the caret; only the
// committed text enters, once, in place of the selection, and one undo takes it out again. In the
// page (the real engine) and in the source pane alike.

#include "appfixture.h"

#include <QInputMethodEvent>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

using namespace folio;
using namespace folio::test;

namespace {
const QString Initial = QStringLiteral("abcdef");
const QString PreEdit = QStringLiteral("にほんご");

// What an input method sends while the user composes: the pre-edit, underlined, caret at its end.
void sendPreEdit(QWidget *target, const QString &text)
{
    QTextCharFormat underline;
    underline.setFontUnderline(true);
    QInputMethodEvent event(text, {{QInputMethodEvent::TextFormat, 0, int(text.size()), underline},
                                   {QInputMethodEvent::Cursor, int(text.size()), 1, QVariant()}});
    QCoreApplication::sendEvent(target, &event);
}

void sendCommit(QWidget *target, const QString &text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(target, &event);
}
} // namespace

class TestAppInputMethod : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void composition_data();
    void composition();
};

void TestAppInputMethod::composition_data()
{
    QTest::addColumn<bool>("inPage");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selEnd");
    QTest::addColumn<QString>("commit");
    QTest::addColumn<QString>("expected");
    for (const bool inPage : {true, false}) {
        const QByteArray where = inPage ? "page: " : "source pane: ";
        QTest::newRow(where + "at the caret") << inPage << 2 << 2 << "日本語"
                                              << "ab日本語cdef";
        QTest::newRow(where + "over a selection") << inPage << 1 << 4 << "漢字"
                                                  << "a漢字ef";
        QTest::newRow(where + "at the start") << inPage << 0 << 0 << "字"
                                              << "字abcdef";
        QTest::newRow(where + "over everything") << inPage << 0 << 6 << "全部"
                                                 << "全部";
    }
}

void TestAppInputMethod::composition()
{
    QFETCH(bool, inPage);
    QFETCH(int, selStart);
    QFETCH(int, selEnd);
    QFETCH(QString, commit);
    QFETCH(QString, expected);

    AppFixture fx;
    AppFixture::writeBytes(fx.path("folio-pages/folio.html"),
                           "<html><head></head><body><p id=\"p\">" + Initial.toUtf8() + "</p></body></html>");
    TForm1 &form = fx.start();
    const QString withoutSelection = Initial.left(selStart) + Initial.mid(selEnd);

    QWidget *target = nullptr;
    std::function<QString()> text;
    std::function<int()> caret;
    if (inPage) {
        target = form.WebBrowser1->widget()->focusProxy();
        QVERIFY(target);
        // Focus without a click: a click would place the caret late, after the selection below.
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());
        QTRY_VERIFY(fx.eval(QStringLiteral("document.hasFocus()")).toBool());
        fx.eval(
            QStringLiteral("(function(){ var t = document.getElementById('p').firstChild, r = document.createRange();"
                           " r.setStart(t, %1); r.setEnd(t, %2);"
                           " var s = getSelection(); s.removeAllRanges(); s.addRange(r); })()")
                .arg(selStart)
                .arg(selEnd));
        text = [&fx] { return fx.eval(QStringLiteral("document.getElementById('p').textContent")).toString(); };
        caret = [&fx] {
            return fx
                .eval(QStringLiteral("(function(){ var s = getSelection(); if (!s.isCollapsed) return -1;"
                                     " var r = document.createRange(); r.setStart(document.getElementById('p'), 0);"
                                     " r.setEnd(s.focusNode, s.focusOffset); return r.toString().length; })()"))
                .toInt();
        };
    } else {
        target = form.Memo1;
        form.Memo1->setText(Initial);
        target->setFocus();
        QTextCursor cursor = form.Memo1->textCursor();
        cursor.setPosition(selStart);
        cursor.setPosition(selEnd, QTextCursor::KeepAnchor);
        form.Memo1->setTextCursor(cursor);
        text = [&form] { return form.Memo1->text(); };
        caret = [&form] { return form.Memo1->textCursor().hasSelection() ? -1 : form.Memo1->textCursor().position(); };
    }

    // Composing: the pre-edit shows where the selection was, growing as the user types.
    for (const QString &step : {PreEdit.left(2), PreEdit})
        sendPreEdit(target, step);
    if (inPage) {
        // The engine shows the pre-edit inside the page, at the caret.
        QTRY_COMPARE(text(), withoutSelection.left(selStart) + PreEdit + withoutSelection.mid(selStart));
    } else {
        // The pane shows it in the line's layout and keeps it out of the text.
        QCOMPARE(form.Memo1->textCursor().block().layout()->preeditAreaText(), PreEdit);
        QCOMPARE(text(), withoutSelection);
    }

    // Committing: only the committed text enters, once, at the caret.
    sendCommit(target, commit);
    QTRY_COMPARE(text(), expected);
    if (!inPage)
        QVERIFY(form.Memo1->textCursor().block().layout()->preeditAreaText().isEmpty());

    QTRY_COMPARE(caret(), selStart + int(commit.size()));

    // One undo takes the whole composition out and brings the selection's text back.
    QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
    QTRY_COMPARE(text(), Initial);
}

QTEST_MAIN(TestAppInputMethod)
#include "tst_app_inputmethod.moc"
