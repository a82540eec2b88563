// Unsaved work in the real engine: the modified state, the question before a command throws
// changes away, recovery files, and a renderer that dies while the user edits.

#include "appfixture.h"
#include "common/smallfs.h"
#include "engine/testaccess.h"
#include "markup/markup.h"
#include "workspace/recovery.h"

#include <QAction>
#include <QDirIterator>
#include <QLockFile>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace folio;
using folio::test::AppFixture;
using folio::test::EngineFixture;
using folio::test::ScriptedSeam;
using folio::test::SmallFileSystem;

namespace {
const QString Question = QStringLiteral("変更を保存しますか?");
const QStringList SaveButtons{QStringLiteral("保存"), QStringLiteral("保存しない"), QStringLiteral("キャンセル")};
const QStringList RecoveryButtons{QStringLiteral("復元"), QStringLiteral("破棄")};
const QString Mark = QStringLiteral("未保存の変更");
constexpr int kRecoveryTimeoutMs = 30000;

QString bodyText(const AppFixture &fx) { return fx.eval("document.body.textContent").toString(); }

// The page's input widget, once mouse input reaches the page (right after a page completes the
// engine may still drop a click made at once).
QWidget *pageInput(const AppFixture &fx)
{
    QWidget *input = fx.form->WebBrowser1->widget()->focusProxy();
    if (!input)
        return nullptr;
    return test::pageTakesInput(fx, input) ? input : nullptr;
}

// Types as a person does, into the active window: a click into the first paragraph, then keys.
// (Headless, with no window manager, a window shown and hidden meanwhile can leave no window
// active; a person types into the window in front.)
bool typeInPage(const AppFixture &fx, const QString &text)
{
    fx.form->activateWindow();
    if (!QTest::qWaitForWindowActive(fx.form.get()))
        return false;
    QWidget *input = pageInput(fx);
    if (!input)
        return false;
    QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(20, 15));
    if (!QTest::qWaitFor([&] { return input->hasFocus(); }))
        return false;
    QTest::keyClicks(input, text);
    return QTest::qWaitFor([&] { return bodyText(fx).contains(text); }, EngineFixture::kTimeoutMs);
}

// A real click on the element in link-execution mode.
bool clickInPage(const AppFixture &fx, const QString &selector)
{
    QWidget *input = pageInput(fx);
    const QVariantList p = fx.eval(QStringLiteral("(function(){var r = document.querySelector('%1')"
                                                  ".getBoundingClientRect(); return [r.left + r.width / 2,"
                                                  " r.top + r.height / 2];})()")
                                       .arg(selector))
                               .toList();
    if (!input || p.size() != 2)
        return false;
    QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(qRound(p[0].toDouble()), qRound(p[1].toDouble())));
    return true;
}

// The page has answered everything asked of it so far (asked without a wait of the window's own,
// which would count as a call into the page).
bool pageAnsweredAll(TForm1 &form)
{
    auto answered = std::make_shared<bool>(false);
    engine::PageForTesting(*form.WebBrowser1)
        ->runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld,
                        [answered](const QVariant &) { *answered = true; });
    return QTest::qWaitFor([&] { return *answered; }, EngineFixture::kTimeoutMs);
}

void changePage(const AppFixture &fx)
{
    fx.eval(QStringLiteral("document.body.insertAdjacentHTML('beforeend', '<p id=mark>%1</p>')").arg(Mark));
}

// A new document (changed, or only given its link) with a link #go to a page at `target`, shown in
// link-execution mode.
void newDocumentLinkingTo(const AppFixture &fx, const QString &target, bool changed)
{
    AppFixture::writeBytes(target, "<html><body><p>other</p></body></html>");
    fx.form->MenuItemNewClick();
    if (changed)
        changePage(fx);
    fx.eval(QStringLiteral("document.body.insertAdjacentHTML('beforeend', '<p><a id=go href=\"%1\">go</a></p>')")
                .arg(QUrl::fromLocalFile(target).toString()));
    fx.form->SpeedButton17Click();
}

QStringList recoveryFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".recovery_*")}, QDir::Files | QDir::Hidden, QDir::Name);
}

QString readRecovery(const QString &file, QString *path)
{
    QByteArray bytes = AppFixture::readBytes(file);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QString markup;
    if (!ParseRecoveryText(QString::fromUtf8(bytes).replace("\r\n", "\n"), path, &markup))
        return {};
    return markup;
}

// Looks at the page at once, again and again (instead of waiting for the poll's timer), until the
// recovery file holds `text` and the end of its write has come back.
bool keptInRecovery(const AppFixture &fx, const QString &text)
{
    UnsavedWork &work = *fx.form->unsavedWork();
    QString path;
    return QTest::qWaitFor(
        [&] {
            if (work.looking())
                return false;
            if (readRecovery(work.store().file(), &path).contains(text))
                return true;
            work.Poll(true);
            return false;
        },
        kRecoveryTimeoutMs);
}

// Looks at the page at once until `count` writes of the recovery file have ended.
bool writesEnded(UnsavedWork &work, QSignalSpy &ended, int count)
{
    while (ended.count() < count) {
        work.Poll(true);
        if (!EngineFixture::waitFor(ended, int(ended.count()) + 1, kRecoveryTimeoutMs))
            return false;
    }
    return true;
}

struct stat linkStat(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// A recovery file as an editor that was killed leaves it: its lock names a process that has ended.
void plantOrphan(const QString &folder, const QString &session, const QString &documentPath, const QString &markup,
                 bool withLock, const std::optional<QString> &pane = std::nullopt)
{
    QDir().mkpath(folder);
    const QString base = QDir(folder).filePath(".recovery_" + session);
    SaveTextAsUTF8(base + ".recovery", RecoveryText(documentPath, markup, pane));
    if (withLock) {
        // A real lock of this machine, with the id of a process that has ended.
        QByteArray lock;
        {
            QLockFile live(base + ".lock");
            live.tryLock(0);
            lock = AppFixture::readBytes(base + ".lock");
        }
        QProcess ended;
        ended.start("sleep", {"60"});
        ended.waitForStarted();
        const qint64 pid = ended.processId();
        ended.kill();
        ended.waitForFinished();
        AppFixture::writeBytes(base + ".lock", QByteArray::number(pid) + lock.mid(lock.indexOf('\n')));
    }
}
} // namespace

class TestAppUnsaved : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void modifiedState_data();
    void modifiedState();
    void questionBeforeDiscarding_data();
    void questionBeforeDiscarding();
    void saveAnswerGoesOnOnlyWhenSaved_data();
    void saveAnswerGoesOnOnlyWhenSaved();
    void previewIsLeftWithoutQuestion();
    void changeAfterSavedMarkupWasReadStays();
    void changedDraftAskedBeforeItGoes_data();
    void changedDraftAskedBeforeItGoes();
    void draftChangedAgainIsKept_data();
    void draftChangedAgainIsKept();
    void recoveryFileFollowsTheDocument();
    void recoveryOfferedAtStart_data();
    void recoveryOfferedAtStart();
    void runningEditorsKeepTheirFiles();
    void deadRendererReloadsAndOffersRecovery_data();
    void deadRendererReloadsAndOffersRecovery();
    void killedEditorIsRecovered();
    void recoveryWriteFailures_data();
    void recoveryWriteFailures();
    void ownFilesNeverFollowLinks_data();
    void ownFilesNeverFollowLinks();
    void leftoverWritesRemovedAtStart();
    void pageOfNoFileNeverSavedOverCaption_data();
    void pageOfNoFileNeverSavedOverCaption();
    void typingOnPreviewKeptWhenLeft();
    void paneTypingIsUnsavedWork_data();
    void paneTypingIsUnsavedWork();
    void changeDuringSaveIsNotWrittenOver_data();
    void changeDuringSaveIsNotWrittenOver();
    void paneTypingIsRecovered();
};

// What makes the document differ from its file, and what does not.
void TestAppUnsaved::modifiedState_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<bool>("modified");
    QTest::newRow("nothing") << "" << false;
    QTest::newRow("typing") << "type" << true;
    QTest::newRow("toolbar command") << "bold" << true;
    QTest::newRow("change without the editing commands") << "script" << true;
    QTest::newRow("typing undone") << "type undo" << false;
    QTest::newRow("typing undone and redone") << "type undo redo" << true;
    QTest::newRow("typing saved") << "type save" << false;
    QTest::newRow("typing saved, typed again and undone") << "type save type undo" << false;
    QTest::newRow("typing saved, then undone") << "type save undo" << true;
    QTest::newRow("source typed and shown as page") << "source" << true;
    QTest::newRow("source shown as page unchanged") << "preview" << false;
    QTest::newRow("typing then New") << "type new" << false;
}

void TestAppUnsaved::modifiedState()
{
    QFETCH(QString, edit);
    QFETCH(bool, modified);
    AppFixture fx;
    TForm1 &form = fx.start();
    QVERIFY(!form.IsModified());
    const QStringList steps = edit.split(' ', Qt::SkipEmptyParts);
    QString typed; // the last word typed, a new one each time
    for (const QString &step : steps) {
        if (step == "type") {
            typed = typed.isEmpty() ? QStringLiteral("abc") : QStringLiteral("xyz");
            QVERIFY(typeInPage(fx, typed));
        } else if (step == "bold") {
            fx.eval("var r = document.createRange(); r.selectNodeContents(document.querySelector('p'));"
                    "__folio.selectRange(r)");
            form.SpeedButton4Click();
        } else if (step == "script") {
            changePage(fx);
        } else if (step == "undo" || step == "redo") {
            QTest::keyClick(form.WebBrowser1->widget()->focusProxy(), Qt::Key_Z,
                            step == "undo" ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier);
            QTRY_COMPARE(bodyText(fx).contains(typed), step == "redo");
        } else if (step == "save") {
            form.MenuItemOverwriteClick();
        } else if (step == "source" || step == "preview") {
            if (step == "source")
                form.Memo1->appendPlainText("<p>typed source</p>");
            QVERIFY(!fx.completeAfter([&] { form.SpeedButton3MouseDown(Qt::RightButton); }).isEmpty());
        } else if (step == "new") {
            fx.seam->answers.enqueue("保存しない");
            form.MenuItemNewClick();
        }
    }
    // Undo comes to rest before the page compares it with the file.
    QTRY_COMPARE(form.IsModified(), modified);
    QCOMPARE(fx.seam->errors, QStringList());
}

// Each command that throws the document away, with each answer; unmodified, no question at all.
// Return never writes over the file: キャンセル is the default.
void TestAppUnsaved::questionBeforeDiscarding_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("answer"); // empty: nothing modified
    // "load, dialog kept open": the page has answered everything asked of it before the file is chosen.
    for (const char *command : {"close", "exit", "new", "load", "load, dialog kept open", "link", "back", "reload"}) {
        for (const char *answer : {"", "保存", "保存しない", "キャンセル"})
            QTest::addRow("%s %s", command, *answer ? answer : "unmodified") << command << QString::fromUtf8(answer);
        QTest::addRow("%s Return", command) << command << ScriptedSeam::Return;
    }
}

void TestAppUnsaved::questionBeforeDiscarding()
{
    QFETCH(QString, command);
    QFETCH(QString, answer);
    AppFixture fx;
    // Two pages that link to each other.
    const QString pageA = fx.path("folio-pages/a.html"), pageB = fx.path("folio-pages/b.html");
    AppFixture::writeBytes(pageA, "<html><body><p>A</p><p><a id=go href='b.html'>to B</a></p></body></html>");
    AppFixture::writeBytes(pageB, "<html><body><p>B</p><p><a id=go href='a.html'>to A</a></p></body></html>");
    TForm1 &form = fx.start();
    auto load = [&](const QString &file) {
        fx.seam->files.enqueue({true, file});
        return fx.completeAfter([&] { form.MenuItemLoadClick(); });
    };
    QVERIFY(!load(pageA).isEmpty());
    if (command == "back") {
        form.SpeedButton17Click();
        QVERIFY(!fx.completeAfter([&] { QVERIFY(clickInPage(fx, "#go")); }).isEmpty());
        form.SpeedButton17Click();
    }
    const QString file = form.currentFileName();
    const QByteArray before = AppFixture::readBytes(file);
    if (!answer.isEmpty()) {
        changePage(fx);
        QVERIFY(form.IsModified());
        fx.seam->answers.enqueue(answer);
    }
    if (command == "link" || command == "back" || command == "reload")
        form.SpeedButton17Click(); // link-execution mode
    const QString other = fx.path("other.html");
    AppFixture::writeBytes(other, "<html><body><p>other</p></body></html>");

    QSignalSpy complete(form.WebBrowser1, &engine::WebBrowser::DocumentComplete);
    if (command == "close")
        form.close();
    else if (command == "exit")
        form.MenuItemExitClick();
    else if (command == "new")
        form.MenuItemNewClick();
    else if (command.startsWith("load")) {
        fx.seam->files.enqueue({true, other});
        if (command != "load")
            fx.seam->whileFileDialog = [&] { QVERIFY(pageAnsweredAll(form)); };
        form.MenuItemLoadClick();
    } else if (command == "link")
        QVERIFY(clickInPage(fx, "#go"));
    else if (command == "back")
        QTest::mouseClick(form.SpeedButton18, Qt::LeftButton);
    else if (command == "reload")
        QTest::mouseClick(form.SpeedButton20, Qt::LeftButton);
    const bool navigates = command.startsWith("load") || command == "link" || command == "back" || command == "reload";
    if (answer.isEmpty()) {
        if (navigates)
            QVERIFY(EngineFixture::waitFor(complete));
        QVERIFY(fx.seam->askedQuestions.isEmpty());
    } else {
        QTRY_COMPARE(fx.seam->askedQuestions.size(), 1);
        QCOMPARE(fx.seam->askedQuestions.first().text, Question);
        QCOMPARE(fx.seam->askedQuestions.first().buttons, SaveButtons);
        QCOMPARE(fx.seam->askedQuestions.first().defaultButton, QStringLiteral("キャンセル"));
    }
    const bool goesOn = answer != "キャンセル" && answer != ScriptedSeam::Return;
    if (goesOn && navigates)
        QVERIFY(EngineFixture::waitFor(complete));

    // Saved only on 保存, through the usual Overwrite.
    const QByteArray after = AppFixture::readBytes(file);
    QCOMPARE(after.contains(Mark.toUtf8()), answer == "保存");
    if (answer != "保存")
        QCOMPARE(after, before);
    if (answer == "保存")
        QCOMPARE(fx.seam->messages.last(), "ファイルを上書き保存しました: " + QFileInfo(file).fileName());

    // The command went on, or everything is as it was.
    if (command == "close" || command == "exit")
        QCOMPARE(form.isVisible(), !goesOn);
    else if (command == "new")
        QCOMPARE(form.windowTitle() == "新規ドキュメント", goesOn);
    else if (command.startsWith("load"))
        QCOMPARE(form.currentFileName() == other, goesOn);
    else if (command == "link" || command == "back")
        QCOMPARE(form.currentFileName() == file, !goesOn);
    if (!goesOn) {
        QVERIFY(form.IsModified());
        QVERIFY(bodyText(fx).contains(Mark));
        QCOMPARE(engine::PageForTesting(*form.WebBrowser1)->url(), QUrl::fromLocalFile(file));
        QCOMPARE(complete.size(), 0);
    } else if (command != "close" && command != "exit") {
        QVERIFY(!form.IsModified());
    }
    QCOMPARE(fx.seam->errors, QStringList());
}

// 保存 for a document without a file asks for a name; a cancelled name or a failed write stops
// the command.
void TestAppUnsaved::saveAnswerGoesOnOnlyWhenSaved_data()
{
    QTest::addColumn<QString>("target"); // empty: Save As cancelled; "dir": a folder
    QTest::newRow("named") << "named.html";
    QTest::newRow("name cancelled") << "";
    QTest::newRow("write fails") << "dir";
}

void TestAppUnsaved::saveAnswerGoesOnOnlyWhenSaved()
{
    QFETCH(QString, target);
    AppFixture fx;
    TForm1 &form = fx.start();
    form.MenuItemNewClick();
    changePage(fx);
    QDir().mkpath(fx.path("dir"));
    fx.seam->answers.enqueue("保存");
    fx.seam->files.enqueue({!target.isEmpty(), target.isEmpty() ? QString() : fx.path(target)});
    form.close();
    QCOMPARE(fx.seam->askedQuestions.size(), 1);
    QCOMPARE(fx.seam->askedQuestions.first().defaultButton, QStringLiteral("保存")); // it asks for a name
    QCOMPARE(fx.seam->askedFiles.size(), 1);
    QCOMPARE(fx.seam->askedFiles.first().kind, TOpenDialog::Kind::Save);
    const bool saved = target == "named.html";
    QCOMPARE(form.isVisible(), !saved);
    QCOMPARE(fx.seam->errors.size(), target == "dir" ? 1 : 0);
    QCOMPARE(form.IsModified(), !saved);
    if (saved)
        QVERIFY(AppFixture::readBytes(fx.path(target)).contains(Mark.toUtf8()));
}

// The source shown as a page stays on disk and Forward finds it: leaving it asks nothing and writes
// nothing over the current file. Where it would be gone (the end), it is asked for, and Return
// writes nothing.
void TestAppUnsaved::previewIsLeftWithoutQuestion()
{
    AppFixture fx;
    TForm1 &form = fx.start();
    const QString file = form.currentFileName();
    const QByteArray before = AppFixture::readBytes(file);
    form.Memo1->appendPlainText(QStringLiteral("<p>typed source</p>"));
    QVERIFY(!fx.completeAfter([&] { form.SpeedButton3MouseDown(Qt::RightButton); }).isEmpty());
    QVERIFY(form.IsModified());
    form.SpeedButton17Click(); // link-execution mode
    QVERIFY(!fx.completeAfter([&] { QTest::mouseClick(form.SpeedButton18, Qt::LeftButton); }).isEmpty());
    QVERIFY(fx.seam->askedQuestions.isEmpty());
    QCOMPARE(engine::PageForTesting(*form.WebBrowser1)->url(), QUrl::fromLocalFile(file));
    QCOMPARE(AppFixture::readBytes(file), before);
    QVERIFY(!fx.completeAfter([&] { QTest::mouseClick(form.SpeedButton19, Qt::LeftButton); }).isEmpty());
    QVERIFY(bodyText(fx).contains("typed source"));

    fx.seam->answers.enqueue(ScriptedSeam::Return);
    form.close();
    QCOMPARE(fx.seam->askedQuestions.size(), 1);
    QCOMPARE(fx.seam->askedQuestions.first().defaultButton, QStringLiteral("キャンセル"));
    QVERIFY(form.isVisible());
    QCOMPARE(AppFixture::readBytes(file), before);
    QCOMPARE(fx.seam->errors, QStringList());
}

// Input that reaches the page after a save has read its markup is in no file: the document stays
// changed, and the next save makes it clean.
void TestAppUnsaved::changeAfterSavedMarkupWasReadStays()
{
    AppFixture fx;
    TForm1 &form = fx.start();
    changePage(fx);
    const std::optional<qint64> readAt = form.unsavedWork()->Generation();
    QVERIFY(readAt);
    fx.eval("document.body.insertAdjacentHTML('beforeend', '<p>late</p>')");
    form.unsavedWork()->Forget(readAt);
    QVERIFY(form.IsModified());

    form.MenuItemOverwriteClick();
    QVERIFY(!form.IsModified());
    QVERIFY(AppFixture::readBytes(form.currentFileName()).contains("late"));
    QCOMPARE(fx.seam->errors, QStringList());
}

// A changed new document left by a followed link lives on only in its draft: dropping the history
// (close, New, Load) asks for it as for the page shown.
void TestAppUnsaved::changedDraftAskedBeforeItGoes_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("answer");
    for (const char *command : {"close", "new", "load"})
        for (const char *answer : {"保存", "保存しない", "キャンセル"})
            QTest::addRow("%s %s", command, answer) << command << QString::fromUtf8(answer);
}

void TestAppUnsaved::changedDraftAskedBeforeItGoes()
{
    QFETCH(QString, command);
    QFETCH(QString, answer);
    AppFixture fx;
    const QString other = fx.path("other.html"), kept = fx.path("kept.html");
    TForm1 &form = fx.start();
    newDocumentLinkingTo(fx, other, true);
    QVERIFY(!fx.completeAfter([&] { QVERIFY(clickInPage(fx, "#go")); }).isEmpty());
    QVERIFY(fx.seam->askedQuestions.isEmpty()); // the draft keeps it
    QVERIFY(!form.IsModified());

    fx.seam->answers.enqueue(answer);
    if (command == "load")
        fx.seam->files.enqueue({true, other}); // the file to load is asked first
    if (answer == "保存")
        fx.seam->files.enqueue({true, kept});
    if (command == "close") {
        form.close();
    } else if (command == "new") {
        form.MenuItemNewClick();
    } else if (answer == "キャンセル") {
        // The Load stops at the question: nothing navigates, the page and its history stay.
        const QStringList history = form.historyList();
        const QString shown = bodyText(fx);
        QSignalSpy before(form.WebBrowser1, &engine::WebBrowser::BeforeNavigate2);
        form.MenuItemLoadClick();
        QVERIFY(EngineFixture::settle(*form.WebBrowser1));
        QCOMPARE(before.count(), 0);
        QCOMPARE(fx.seam->files.size(), 0); // the file was asked for, and nothing else
        QCOMPARE(form.historyList(), history);
        QCOMPARE(bodyText(fx), shown);
    } else {
        QVERIFY(!fx.completeAfter([&] { form.MenuItemLoadClick(); }).isEmpty());
    }
    QCOMPARE(fx.seam->askedQuestions.size(), 1);
    QCOMPARE(fx.seam->askedQuestions.first().text, QStringLiteral("新規ドキュメントの変更を保存しますか?"));
    QCOMPARE(fx.seam->askedQuestions.first().buttons, SaveButtons);
    QCOMPARE(QFileInfo::exists(kept), answer == "保存");
    if (answer == "保存") {
        QVERIFY(AppFixture::readBytes(kept).contains(Mark.toUtf8()));
        QCOMPARE(fx.seam->messages.last(), QStringLiteral("ファイルを保存しました: kept.html"));
    }
    const bool goesOn = answer != "キャンセル";
    if (command == "close")
        QCOMPARE(form.isVisible(), !goesOn);
    if (!goesOn) {
        // Everything as it was: Back still finds the changed draft.
        QVERIFY(!fx.completeAfter([&] { QTest::mouseClick(form.SpeedButton18, Qt::LeftButton); }).isEmpty());
        QVERIFY(bodyText(fx).contains(Mark));
        QVERIFY(form.IsModified());
    }
    QCOMPARE(fx.seam->errors, QStringList());
}

// The draft shown again by Back and changed there keeps the change when it is left again, by a
// link, by Forward or by Reload.
void TestAppUnsaved::draftChangedAgainIsKept_data()
{
    QTest::addColumn<QString>("leaveBy");
    QTest::newRow("link") << "link";
    QTest::newRow("forward") << "forward";
    QTest::newRow("reload") << "reload";
}

void TestAppUnsaved::draftChangedAgainIsKept()
{
    QFETCH(QString, leaveBy);
    AppFixture fx;
    const QString other = fx.path("other.html");
    TForm1 &form = fx.start();
    newDocumentLinkingTo(fx, other, false);
    auto back = [&] {
        return !fx.completeAfter([&] { QTest::mouseClick(form.SpeedButton18, Qt::LeftButton); }).isEmpty();
    };
    QVERIFY(!fx.completeAfter([&] { QVERIFY(clickInPage(fx, "#go")); }).isEmpty());
    QVERIFY(back());
    changePage(fx);
    QVERIFY(form.IsModified());
    if (leaveBy == "link")
        QVERIFY(!fx.completeAfter([&] { QVERIFY(clickInPage(fx, "#go")); }).isEmpty());
    else if (leaveBy == "forward")
        QVERIFY(!fx.completeAfter([&] { QTest::mouseClick(form.SpeedButton19, Qt::LeftButton); }).isEmpty());
    else
        QVERIFY(!fx.completeAfter([&] { QTest::mouseClick(form.SpeedButton20, Qt::LeftButton); }).isEmpty());
    QVERIFY(fx.seam->askedQuestions.isEmpty());
    if (leaveBy != "reload") {
        QCOMPARE(QUrl(engine::PageForTesting(*fx.form->WebBrowser1)->url()).toLocalFile(), other);
        QVERIFY(back());
    }
    QVERIFY(bodyText(fx).contains(Mark));
    QVERIFY(form.IsModified());
    QCOMPARE(fx.seam->errors, QStringList());
}

// Written after a change (the markup as it is, with its path), gone when saved, discarded or at
// a normal end.
void TestAppUnsaved::recoveryFileFollowsTheDocument()
{
    AppFixture fx;
    TForm1 &form = fx.start();
    const QString folder = fx.path("folio-pages");
    const QString file = form.unsavedWork()->store().file();
    QVERIFY(file.startsWith(folder + "/.recovery_"));
    QVERIFY(!QFileInfo::exists(file));

    QVERIFY(typeInPage(fx, "first"));
    QVERIFY(keptInRecovery(fx, "first"));
    QString path;
    form.unsavedWork()->store().waitForDone();
    QString markup = readRecovery(file, &path);
    QCOMPARE(path, form.currentFileName());
    QVERIFY(markup.contains("first"));
    QCOMPARE(markup, fx.outerHTML()); // as the page has it, not cleaned

    // Saved: gone.
    form.MenuItemOverwriteClick();
    form.unsavedWork()->store().waitForDone();
    QVERIFY(!QFileInfo::exists(file));

    // A later change of a new document: its path is empty.
    fx.seam->answers.enqueue("保存しない");
    form.MenuItemNewClick();
    QVERIFY(typeInPage(fx, "second"));
    QVERIFY(keptInRecovery(fx, "second"));
    readRecovery(file, &path);
    QVERIFY(path.isEmpty());

    // Thrown away on purpose: gone.
    fx.seam->answers.enqueue("保存しない");
    form.MenuItemNewClick();
    form.unsavedWork()->store().waitForDone();
    QVERIFY(!QFileInfo::exists(file));

    // A normal end takes the file and the lock away.
    QVERIFY(typeInPage(fx, "third"));
    QVERIFY(keptInRecovery(fx, "third"));
    QVERIFY(!recoveryFiles(folder).isEmpty());
    fx.stop();
    QCOMPARE(recoveryFiles(folder), QStringList());
}

void TestAppUnsaved::recoveryOfferedAtStart_data()
{
    QTest::addColumn<QString>("answer"); // empty: the box closed without an answer
    QTest::addColumn<bool>("newDocument");
    QTest::addColumn<bool>("withLock");
    QTest::newRow("restored") << "復元" << false << true;
    QTest::newRow("restored without a lock") << "復元" << false << false;
    QTest::newRow("restored new document") << "復元" << true << true;
    QTest::newRow("discarded") << "破棄" << false << true;
    QTest::newRow("left for later") << "" << false << true;
}

void TestAppUnsaved::recoveryOfferedAtStart()
{
    QFETCH(QString, answer);
    QFETCH(bool, newDocument);
    QFETCH(bool, withLock);
    AppFixture fx;
    const QString folder = fx.path("folio-pages");
    const QString document = newDocument ? QString() : fx.path("elsewhere/kept page.html");
    AppFixture::writeBytes(fx.path("elsewhere/kept page.html"), "<html><body><p>on disk</p></body></html>");
    const QString markup = "<html><head></head><body><p>" + Mark + "</p></body></html>";
    plantOrphan(folder, "1-killed", document, markup, withLock);
    const QString orphan = folder + "/.recovery_1-killed.recovery";
    if (!answer.isEmpty())
        fx.seam->answers.enqueue(answer);

    TForm1 &form = fx.start();
    QTRY_COMPARE(fx.seam->askedQuestions.size(), 1);
    const auto asked = fx.seam->askedQuestions.first();
    QCOMPARE(asked.buttons, RecoveryButtons);
    QVERIFY(asked.text.contains(newDocument ? QStringLiteral("新規ドキュメント") : document));
    QVERIFY(asked.text.endsWith("復元しますか?"));

    if (answer == "復元") {
        QVERIFY(bodyText(fx).contains(Mark));
        QVERIFY(form.IsModified());
        QCOMPARE(form.currentFileName(), document);
        QCOMPARE(form.windowTitle(),
                 newDocument ? QStringLiteral("新規ドキュメント") : QStringLiteral("kept page.html"));
        QVERIFY(form.historyList().isEmpty());
        QCOMPARE(fx.document().designMode().toLower(), "on");
        QVERIFY(!QFileInfo::exists(orphan)); // now this session's own
        QVERIFY(QFileInfo::exists(form.unsavedWork()->store().file()));
        // Saving it goes to its own file.
        fx.seam->files.enqueue({true, fx.path("restored.html")});
        form.MenuItemOverwriteClick();
        QVERIFY(AppFixture::readBytes(newDocument ? fx.path("restored.html") : document).contains(Mark.toUtf8()));
        QVERIFY(!form.IsModified());
    } else {
        QVERIFY(!bodyText(fx).contains(Mark));
        QVERIFY(!form.IsModified());
        QCOMPARE(QFileInfo::exists(orphan), answer.isEmpty());
    }
    fx.stop();
    // Left for later: offered again at the next start.
    if (answer.isEmpty()) {
        fx.seam->askedQuestions.clear();
        fx.start();
        QTRY_COMPARE(fx.seam->askedQuestions.size(), 1);
    }
}

// Two editors at once: neither is offered the other's file, and one that was killed is.
void TestAppUnsaved::runningEditorsKeepTheirFiles()
{
    AppFixture fx;
    TForm1 &first = fx.start();
    QVERIFY(typeInPage(fx, "first editor"));
    const QString file = first.unsavedWork()->store().file();
    QVERIFY(keptInRecovery(fx, "first editor"));

    TForm1 second(Locations(fx.exePath(), PathStyle::Posix));
    second.show();
    QSignalSpy complete(second.WebBrowser1, &engine::WebBrowser::DocumentComplete);
    QVERIFY(EngineFixture::waitFor(complete));
    QCoreApplication::processEvents(); // the offer runs once the start page is there
    QCOMPARE(fx.seam->askedQuestions.size(), 0);
    QVERIFY(QFileInfo::exists(file));
    QVERIFY(first.IsModified());
}

void TestAppUnsaved::deadRendererReloadsAndOffersRecovery_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("restored") << "復元";
    QTest::newRow("discarded") << "破棄";
}

void TestAppUnsaved::deadRendererReloadsAndOffersRecovery()
{
    QFETCH(QString, answer);
    AppFixture fx;
    TForm1 &form = fx.start();
    const QString document = form.currentFileName();
    QVERIFY(typeInPage(fx, "before the crash"));
    const QString file = form.unsavedWork()->store().file();
    QVERIFY(keptInRecovery(fx, "before the crash"));

    fx.seam->answers.enqueue(answer);
    QSignalSpy complete(form.WebBrowser1, &engine::WebBrowser::DocumentComplete);
    const qint64 renderer = engine::PageForTesting(*form.WebBrowser1)->renderProcessPid();
    QVERIFY(renderer > 0);
    QCOMPARE(::kill(pid_t(renderer), SIGKILL), 0);

    // One error box, a fresh page, then the offer.
    QTRY_COMPARE_WITH_TIMEOUT(fx.seam->errors.size(), 1, EngineFixture::kTimeoutMs);
    QCOMPARE(fx.seam->errors.first(), QStringLiteral("ページの表示プロセスが終了しました。ページを読み込み直します."));
    QVERIFY(EngineFixture::waitFor(complete));
    QTRY_COMPARE(fx.seam->askedQuestions.size(), 1);
    QCOMPARE(fx.seam->askedQuestions.first().buttons, RecoveryButtons);
    QCOMPARE(form.currentFileName(), document);
    QCOMPARE(bodyText(fx).contains("before the crash"), answer == "復元");
    QCOMPARE(form.IsModified(), answer == "復元");
    if (answer == "破棄") {
        form.unsavedWork()->store().waitForDone();
        QVERIFY(!QFileInfo::exists(file));
    }
    // The page works as before.
    QVERIFY(typeInPage(fx, "after"));
    QVERIFY(form.IsModified());
    QCOMPARE(fx.seam->errors.size(), 1);
}

namespace {
// A port of the loopback interface that nothing listens on: the system picks it (a fixed or
// computed one may be taken by another run). 0 when it cannot say.
int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), size) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Runs a script in a page of this process and waits for its value.
QVariant run(QWebEnginePage &page, const QString &script)
{
    QVariant result;
    bool done = false;
    page.runJavaScript(script, [&](const QVariant &v) {
        result = v;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, EngineFixture::kTimeoutMs))
        return {}; // no answer: the callers see none
    return result;
}

// Drives the page of another editor through the engine's remote debugging protocol, as keys and
// clicks would: a page of this process, served from the debugging port, talks to it.
class RemotePage {
public:
    explicit RemotePage(int port) : m_port(port) {}

    // Once the editor says on its error output that its debugging server listens, and its page
    // shows `pageUrl`.
    bool connect(QProcess &editor, const QString &pageUrl)
    {
        QByteArray said;
        const bool listening = QTest::qWaitFor(
            [&] {
                said += editor.readAllStandardError();
                return said.contains("DevTools listening on") || editor.state() == QProcess::NotRunning;
            },
            kStartMs);
        if (!listening || editor.state() == QProcess::NotRunning)
            return false;
        QSignalSpy loaded(&m_page, &QWebEnginePage::loadFinished);
        m_page.load(QUrl(QStringLiteral("http://127.0.0.1:%1/json/version").arg(m_port)));
        if (!EngineFixture::waitFor(loaded) || !loaded.first().at(0).toBool())
            return false;
        // The page is listed as soon as it exists, under its address once its load has begun.
        return QTest::qWaitFor(
            [&] {
                run(m_page, QStringLiteral("window.__target = null; fetch('/json').then(r => r.json()).then(l => {"
                                           " var t = l.find(x => x.url === %1);"
                                           " window.__target = t ? t.webSocketDebuggerUrl : ''; },"
                                           " () => { window.__target = ''; })")
                                .arg(test::detail::jsString(pageUrl)));
                if (!QTest::qWaitFor([&] { return !run(m_page, "window.__target").isNull(); },
                                     EngineFixture::kTimeoutMs))
                    return false; // asked again
                m_target = run(m_page, "window.__target").toString();
                return !m_target.isEmpty();
            },
            kStartMs);
    }

    // A click into the first paragraph, then the text as typed.
    bool type(const QString &text)
    {
        run(m_page, QStringLiteral(R"JS(window.__typed = null; (function (url, text) {
                var ws = new WebSocket(url), n = 0, steps = [
                    ['Input.dispatchMouseEvent', {type: 'mousePressed', x: 20, y: 15, button: 'left', clickCount: 1}],
                    ['Input.dispatchMouseEvent', {type: 'mouseReleased', x: 20, y: 15, button: 'left', clickCount: 1}],
                    ['Input.insertText', {text: text}]];
                function next() {
                    if (n === steps.length) { window.__typed = 'ok'; ws.close(); return; }
                    var s = steps[n++];
                    ws.send(JSON.stringify({id: n, method: s[0], params: s[1]}));
                }
                ws.onopen = next;
                ws.onmessage = next;
                ws.onerror = function () { window.__typed = 'error'; };
            })(%1, %2))JS")
                        .arg(test::detail::jsString(m_target), test::detail::jsString(text)));
        if (!QTest::qWaitFor([&] { return !run(m_page, "window.__typed").isNull(); }, EngineFixture::kTimeoutMs))
            return false;
        return run(m_page, "window.__typed").toString() == "ok";
    }

private:
    static constexpr int kStartMs = 60000; // a loaded machine starts a second engine slowly
    int m_port;
    QWebEnginePage m_page;
    QString m_target;
};
} // namespace

// The real program, killed with SIGKILL while a change is unsaved: its recovery file stays, an
// editor running meanwhile leaves it alone, and the next editor offers it.
void TestAppUnsaved::killedEditorIsRecovered()
{
    AppFixture fx;
    // The workspace folder follows the executable: a copy in the temporary folder works there.
    QVERIFY(QFile::copy(QStringLiteral(FOLIO_EXECUTABLE), fx.exePath()));
    const QString folder = fx.path("folio-pages");
    const int port = freeLoopbackPort();
    QVERIFY(port > 0);
    QProcess editor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QTWEBENGINE_REMOTE_DEBUGGING", QStringLiteral("127.0.0.1:%1").arg(port));
    editor.setProcessEnvironment(env);
    editor.setStandardOutputFile(QProcess::nullDevice());
    editor.start(fx.exePath(), {});
    QVERIFY(editor.waitForStarted());
    const auto stopEditor = qScopeGuard([&] {
        editor.kill();
        editor.waitForFinished();
    });

    RemotePage remote(port);
    QVERIFY(remote.connect(editor, QUrl::fromLocalFile(folder + "/folio.html").toString()));
    // Typed until the editor has made its page editable and written what was typed.
    auto written = [&] {
        const QStringList files = recoveryFiles(folder).filter(QRegularExpression("\\.recovery$"));
        QString path;
        return files.size() == 1 && readRecovery(folder + "/" + files.first(), &path).contains(Mark)
               && path == folder + "/folio.html";
    };
    // Keys typed before the page was editable are lost: typed again until they are kept.
    for (int attempt = 0; attempt < 6; ++attempt) {
        QVERIFY(remote.type(Mark));
        if (QTest::qWaitFor(written, 10000))
            break;
    }
    QVERIFY(written());

    // An editor started meanwhile leaves the running one's file alone.
    fx.start();
    QCoreApplication::processEvents(); // the offer runs once the start page is there
    QCOMPARE(fx.seam->askedQuestions.size(), 0);
    fx.stop();
    QVERIFY(written());

    editor.kill(); // SIGKILL
    QVERIFY(editor.waitForFinished());
    QVERIFY(written());

    fx.seam->answers.enqueue("復元");
    TForm1 &form = fx.start();
    QTRY_COMPARE(fx.seam->askedQuestions.size(), 1);
    QVERIFY(fx.seam->askedQuestions.first().text.contains(folder + "/folio.html"));
    QVERIFY(bodyText(fx).contains(Mark));
    QVERIFY(form.IsModified());
    QCOMPARE(form.currentFileName(), folder + "/folio.html");
}

// A write of the recovery file that fails is tried again at each look until it works; the window
// says so once, with the cause, and once more when it works again. A workspace folder removed
// meanwhile is made again.
void TestAppUnsaved::recoveryWriteFailures_data()
{
    QTest::addColumn<QString>("breakBy");
    QTest::addColumn<QString>("cause"); // empty: nothing fails
    QTest::newRow("full disk") << "full disk"
                               << "ディスクの空き容量が足りません";
    QTest::newRow("folder in the way") << "folder"
                                       << "同じ名前のフォルダーがあります";
    QTest::newRow("workspace replaced by a file") << "workspace file"
                                                  << "パスの途中にフォルダーでないものがあります";
    QTest::newRow("workspace removed") << "workspace removed"
                                       << "";
}

void TestAppUnsaved::recoveryWriteFailures()
{
    QFETCH(QString, breakBy);
    QFETCH(QString, cause);
    AppFixture fx;
    const QString folder = fx.path("folio-pages");
    std::unique_ptr<SmallFileSystem> disk;
    if (breakBy == "full disk") {
        QVERIFY(QDir().mkpath(folder));
        disk = std::make_unique<SmallFileSystem>("size=512k", folder);
        SKIP_UNLESS_MOUNTED(*disk);
    }
    TForm1 &form = fx.start();
    UnsavedWork &work = *form.unsavedWork();
    const QString file = work.store().file();
    QVERIFY(typeInPage(fx, "first"));
    QVERIFY(keptInRecovery(fx, "first"));

    QSignalSpy failing(&work, &UnsavedWork::RecoveryFailing);
    QSignalSpy working(&work, &UnsavedWork::RecoveryWorking);
    QSignalSpy ended(&work, &UnsavedWork::RecoveryWriteEnded);
    if (breakBy == "full disk") {
        disk->fill();
    } else if (breakBy == "folder") {
        QVERIFY(QFile::remove(file));
        QVERIFY(QDir().mkpath(file));
    } else {
        QVERIFY(QDir(folder).removeRecursively());
        if (breakBy == "workspace file")
            AppFixture::writeBytes(folder, "in the way");
    }
    QVERIFY(typeInPage(fx, "second"));
    if (!cause.isEmpty()) {
        // Every look tries again; the user is told once.
        QVERIFY(writesEnded(work, ended, 3));
        for (const QList<QVariant> &write : std::as_const(ended))
            QVERIFY(!write.at(1).toString().isEmpty());
        QCOMPARE(failing.count(), 1);
        QVERIFY2(failing.first().at(0).toString().contains(cause), qPrintable(failing.first().at(0).toString()));
        QCOMPARE(work.recoveryFailure(), failing.first().at(0).toString());
        QTRY_VERIFY(form.Notice->isVisible());
        QCOMPARE(form.Notice->text(), RecoveryNotice::failingText(failing.first().at(0).toString()));
        QString path;
        QVERIFY(!readRecovery(file, &path).contains("second"));
        // Repaired: the next look writes what was typed meanwhile, without another keystroke.
        if (breakBy == "full disk")
            QVERIFY(QFile::remove(disk->filePath("filler")));
        else if (breakBy == "folder")
            QVERIFY(QDir(file).removeRecursively());
        else
            QVERIFY(QFile::remove(folder));
    }
    QVERIFY(keptInRecovery(fx, "second"));
    QCOMPARE(failing.count(), cause.isEmpty() ? 0 : 1);
    QCOMPARE(working.count(), cause.isEmpty() ? 0 : 1);
    QVERIFY(work.recoveryFailure().isEmpty());
    if (!cause.isEmpty())
        QCOMPARE(form.Notice->text(), RecoveryNotice::workingText());
    else
        QVERIFY(form.Notice->isHidden());
    // Still this session's own: its lock is there (again), so no other editor takes the file.
    QVERIFY(QFileInfo(file.chopped(int(strlen(RecoveryStore::kSuffix))) + ".lock").isFile());
    QVERIFY(fx.seam->askedQuestions.isEmpty());
    QCOMPARE(fx.seam->errors, QStringList());
}

// The draft, the preview (beside the page, or beside the program for a new document) and the
// recovery file replace a link planted under their name and never write to what it leads to; they
// are private, and the link's target survives the shut-down too.
void TestAppUnsaved::ownFilesNeverFollowLinks_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("toFolder"); // the link leads to a folder, else to a file
    for (const char *file : {"draft", "preview", "preview of a new document", "recovery"})
        for (bool toFolder : {false, true})
            QTest::addRow("%s, link to a %s", file, toFolder ? "folder" : "file") << file << toFolder;
}

void TestAppUnsaved::ownFilesNeverFollowLinks()
{
    QFETCH(QString, file);
    QFETCH(bool, toFolder);
    AppFixture fx;
    const QString victim = fx.path("victim.html"), victimFolder = fx.path("victim folder");
    AppFixture::writeBytes(victim, "victim");
    QVERIFY(QDir().mkpath(victimFolder));
    TForm1 &form = fx.start();
    const QString own = file == "draft"                       ? form.tempDraftFile()
                        : file == "preview"                   ? fx.path("folio-pages/_preview_temp.html")
                        : file == "preview of a new document" ? fx.path("_preview_temp.html")
                                                              : form.unsavedWork()->store().file();
    QVERIFY(QFile::link(toFolder ? victimFolder : victim, own));

    if (file == "draft") {
        newDocumentLinkingTo(fx, fx.path("other.html"), true);
        QVERIFY(!fx.completeAfter([&] { QVERIFY(clickInPage(fx, "#go")); }).isEmpty());
    } else if (file.startsWith("preview")) {
        if (file == "preview of a new document")
            form.MenuItemNewClick();
        changePage(fx);
        form.SOSU();
        QVERIFY(!fx.completeAfter([&] { form.SpeedButton3MouseDown(Qt::RightButton); }).isEmpty());
    } else {
        changePage(fx);
        QVERIFY(keptInRecovery(fx, Mark));
    }
    const struct stat st = linkStat(own);
    QVERIFY(S_ISREG(st.st_mode));
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
    QVERIFY(AppFixture::readBytes(own).contains(Mark.toUtf8()));
    QCOMPARE(AppFixture::readBytes(victim), QByteArray("victim"));
    QCOMPARE(QDir(victimFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(fx.seam->errors, QStringList());

    // At the end the recovery file goes. A link planted again over the draft or the preview is no
    // longer what the editor wrote: it stays, and so does what it leads to.
    if (file != "recovery") {
        QVERIFY(QFile::remove(own));
        QVERIFY(QFile::link(victim, own));
    }
    fx.stop();
    QCOMPARE(QFileInfo(own).isSymLink(), file != "recovery");
    if (file == "recovery")
        QVERIFY(!QFileInfo::exists(own));
    QCOMPARE(AppFixture::readBytes(victim), QByteArray("victim"));
}

// Temporary files of writes killed in the middle are removed at start-up; one whose write is still
// running (its lock is held) stays.
void TestAppUnsaved::leftoverWritesRemovedAtStart()
{
    AppFixture fx;
    const QString dead = fx.path("folio-pages/.folio-dead1.tmp"), running = fx.path("folio-pages/.folio-live1.tmp");
    const QString beside = fx.path(".folio-dead2.tmp"); // beside the program, where a new document's preview goes
    for (const QString &f : {dead, running, beside})
        AppFixture::writeBytes(f, "half written");
    const int held = ::open(QFile::encodeName(running).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(held >= 0);
    const auto release = qScopeGuard([held] { ::close(held); });
    QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
    fx.start();
    QVERIFY(!QFileInfo::exists(dead));
    QVERIFY(!QFileInfo::exists(beside));
    QVERIFY(QFileInfo::exists(running));
}

// The draft of a new document (and a preview made from it) is shown under the caption of the page
// a link led to: a save gives it a name of its own and never writes it over that page.
void TestAppUnsaved::pageOfNoFileNeverSavedOverCaption_data()
{
    QTest::addColumn<QString>("shown"); // the draft, or a preview made from it
    QTest::addColumn<QString>("saveBy");
    for (const char *shown : {"draft", "preview"})
        for (const char *saveBy : {"overwrite", "close"})
            QTest::addRow("%s, %s", shown, saveBy) << shown << saveBy;
}

void TestAppUnsaved::pageOfNoFileNeverSavedOverCaption()
{
    QFETCH(QString, shown);
    QFETCH(QString, saveBy);
    AppFixture fx;
    TForm1 &form = fx.start();
    const QString page = fx.path("folio-pages/p.html"), kept = fx.path("folio-pages/kept.html");
    newDocumentLinkingTo(fx, page, true);
    const QByteArray before = AppFixture::readBytes(page);
    QVERIFY(!fx.completeAfter([&] { QVERIFY(clickInPage(fx, "#go")); }).isEmpty());
    QCOMPARE(form.currentFileName(), page);
    QVERIFY(!fx.completeAfter([&] { QTest::mouseClick(form.SpeedButton18, Qt::LeftButton); }).isEmpty());
    QVERIFY(bodyText(fx).contains(Mark));
    QCOMPARE(form.windowTitle(), QStringLiteral("p.html"));
    if (shown == "preview") {
        form.SpeedButton17Click(); // edit mode
        QVERIFY(!fx.completeAfter([&] { form.SpeedButton3MouseDown(Qt::RightButton); }).isEmpty());
        QVERIFY(bodyText(fx).contains(Mark));
    }

    fx.seam->files.enqueue({true, kept});
    if (saveBy == "overwrite") {
        form.MenuItemOverwriteClick();
    } else {
        fx.seam->answers.enqueue(ScriptedSeam::Return);
        form.close();
        QCOMPARE(fx.seam->askedQuestions.first().defaultButton, QStringLiteral("保存")); // a name is asked
    }
    QCOMPARE(fx.seam->askedFiles.size(), 1);
    QCOMPARE(fx.seam->askedFiles.first().kind, TOpenDialog::Kind::Save);
    QCOMPARE(AppFixture::readBytes(page), before);
    QVERIFY(AppFixture::readBytes(kept).contains(Mark.toUtf8()));
    QCOMPARE(form.currentFileName(), kept);
    QCOMPARE(form.windowTitle(), QStringLiteral("kept.html"));
    QCOMPARE(fx.seam->errors, QStringList());
}

// What is typed on the source shown as a page is there again when Forward comes back to it.
void TestAppUnsaved::typingOnPreviewKeptWhenLeft()
{
    AppFixture fx;
    TForm1 &form = fx.start();
    const QString file = form.currentFileName();
    const QByteArray before = AppFixture::readBytes(file);
    QVERIFY(!fx.completeAfter([&] { form.SpeedButton3MouseDown(Qt::RightButton); }).isEmpty());
    QVERIFY(typeInPage(fx, " EDITED"));
    form.SpeedButton17Click(); // link-execution mode
    QVERIFY(!fx.completeAfter([&] { QTest::mouseClick(form.SpeedButton18, Qt::LeftButton); }).isEmpty());
    QVERIFY(!bodyText(fx).contains("EDITED"));
    QVERIFY(!fx.completeAfter([&] { QTest::mouseClick(form.SpeedButton19, Qt::LeftButton); }).isEmpty());
    QVERIFY(bodyText(fx).contains("EDITED"));
    QVERIFY(form.IsModified());
    QVERIFY(fx.seam->askedQuestions.isEmpty());
    QCOMPARE(AppFixture::readBytes(file), before);
    QCOMPARE(fx.seam->errors, QStringList());
}

// Text typed in the source pane that the page does not show is unsaved work: nothing takes it away
// without a question whose default loses nothing, and a save says which text it writes.
void TestAppUnsaved::paneTypingIsUnsavedWork_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("paneSaved"); // the file then holds the typed text
    QTest::addColumn<bool>("goesOn");    // the command did what it does
    QTest::newRow("save, the pane") << "save"
                                    << "ソース欄の内容" << true << true;
    QTest::newRow("save, Return") << "save" << ScriptedSeam::Return << true << true;
    QTest::newRow("save, the page") << "save"
                                    << "ページ" << false << true;
    QTest::newRow("save, cancel") << "save"
                                  << "キャンセル" << false << false;
    QTest::newRow("close, Return") << "close" << ScriptedSeam::Return << false << false;
    QTest::newRow("close, save") << "close"
                                 << "保存" << true << true;
    QTest::newRow("close, discard") << "close"
                                    << "保存しない" << false << true;
    QTest::newRow("new, Return") << "new" << ScriptedSeam::Return << false << false;
    QTest::newRow("reload, Return") << "reload" << ScriptedSeam::Return << false << false;
    QTest::newRow("reload, save") << "reload"
                                  << "保存" << true << true;
    QTest::newRow("source, Return") << "source" << ScriptedSeam::Return << false << false;
    QTest::newRow("source, show") << "source"
                                  << "表示" << false << true;
}

void TestAppUnsaved::paneTypingIsUnsavedWork()
{
    QFETCH(QString, command);
    QFETCH(QString, answer);
    QFETCH(bool, paneSaved);
    QFETCH(bool, goesOn);
    AppFixture fx;
    TForm1 &form = fx.start();
    const QString file = form.currentFileName();
    const QByteArray before = AppFixture::readBytes(file);
    const QString typed = QStringLiteral("<p>SRC-ONLY</p>");
    QTest::mouseClick(form.Memo1->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    form.Memo1->moveCursor(QTextCursor::End);
    QTest::keyClicks(form.Memo1, typed);
    QVERIFY(form.Memo1->toPlainText().contains(typed));
    QVERIFY(!form.IsModified()); // the page itself is unchanged

    fx.seam->answers.enqueue(answer);
    QSignalSpy complete(form.WebBrowser1, &engine::WebBrowser::DocumentComplete);
    if (command == "save") {
        form.MenuItemOverwriteClick();
    } else if (command == "close") {
        form.close();
    } else if (command == "new") {
        form.MenuItemNewClick();
    } else if (command == "reload") {
        form.SpeedButton17Click(); // link-execution mode: the pane is hidden, not gone
        form.SpeedButton20Click();
    } else {
        form.SpeedButton3MouseDown(Qt::LeftButton);
    }
    QCOMPARE(fx.seam->askedQuestions.size(), 1);
    if (command == "save")
        QCOMPARE(fx.seam->askedQuestions.first().buttons, QStringList({"ソース欄の内容", "ページ", "キャンセル"}));
    else if (command != "source")
        QCOMPARE(fx.seam->askedQuestions.first().buttons, SaveButtons);
    QVERIFY(fx.seam->askedQuestions.first().text.contains("ソース欄"));

    const QByteArray after = AppFixture::readBytes(file);
    QCOMPARE(after.contains("SRC-ONLY"), paneSaved);
    if (!paneSaved && command != "save")
        QCOMPARE(after, before);
    if (command == "save" && goesOn)
        QCOMPARE(fx.seam->messages.last(), "ファイルを上書き保存しました: " + QFileInfo(file).fileName());
    if (command == "save" && paneSaved) {
        // The page shows what was saved, and the pane its source.
        QVERIFY(EngineFixture::waitFor(complete));
        QVERIFY(bodyText(fx).contains("SRC-ONLY"));
        QVERIFY(!form.IsModified());
        QVERIFY(form.Memo1->toPlainText().contains(typed));
        QVERIFY(!form.Memo1->document()->isModified());
    } else if (command == "reload" && goesOn) {
        QVERIFY(EngineFixture::waitFor(complete));
    } else if (!goesOn || (command == "save" && !paneSaved)) {
        // Nothing typed is gone: it is still there, and still unsaved work.
        QVERIFY(form.Memo1->toPlainText().contains(typed));
        QVERIFY(form.Memo1->document()->isModified());
        if (command == "close")
            QVERIFY(form.isVisible());
    }
    if (command == "source" && goesOn)
        QVERIFY(!form.Memo1->toPlainText().contains(typed));
    if (command == "close" && goesOn)
        QVERIFY(!form.isVisible());
    QCOMPARE(fx.seam->errors, QStringList());
}

// Another program that writes the file while a save is under way keeps its change unless the user
// says otherwise: the file is looked at again just before it is replaced.
void TestAppUnsaved::changeDuringSaveIsNotWrittenOver_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("Return") << ScriptedSeam::Return;
    QTest::newRow("yes") << "はい";
}

void TestAppUnsaved::changeDuringSaveIsNotWrittenOver()
{
    QFETCH(QString, answer);
    AppFixture fx;
    TForm1 &form = fx.start();
    const QString file = form.currentFileName();
    changePage(fx);
    const QByteArray other = AppFixture::fileBytes("<html><body><p>OTHER PROGRAM</p></body></html>");
    // The name is the current file's; while the dialog is up, another program writes the file.
    fx.seam->whileFileDialog = [&] { AppFixture::writeBytes(file, other); };
    fx.seam->files.enqueue({true, file});
    fx.seam->answers.enqueue(answer);
    form.MenuItemSaveAsClick();
    QCOMPARE(fx.seam->askedQuestions.size(), 1);
    QVERIFY(fx.seam->askedQuestions.first().text.contains("他のプログラムによって変更されています"));
    QCOMPARE(fx.seam->askedQuestions.first().defaultButton, QStringLiteral("いいえ"));
    const bool written = answer == "はい";
    QCOMPARE(AppFixture::readBytes(file) == other, !written);
    QCOMPARE(AppFixture::readBytes(file).contains(Mark.toUtf8()), written);
    QCOMPARE(form.IsModified(), !written);
    QCOMPARE(fx.seam->messages.isEmpty(), !written);
    QVERIFY(bodyText(fx).contains(Mark)); // the page as it was
    // Kept: the next save still asks.
    if (!written) {
        fx.seam->whileFileDialog = nullptr;
        form.MenuItemOverwriteClick();
        QCOMPARE(fx.seam->askedQuestions.size(), 2);
        QCOMPARE(AppFixture::readBytes(file), other);
    }
    QCOMPARE(fx.seam->errors, QStringList());
}

// Text typed in the source pane is kept by the recovery file too (the page unchanged), and comes
// back into the pane, still unsaved work, when the file is restored.
void TestAppUnsaved::paneTypingIsRecovered()
{
    const QString typed = QStringLiteral("<p>SRC-ONLY</p>\n<p>二行目</p>");
    std::optional<QString> kept;
    QString keptMarkup;
    {
        AppFixture fx;
        TForm1 &form = fx.start();
        form.Memo1->setFocus();
        form.Memo1->moveCursor(QTextCursor::End);
        form.Memo1->insertPlainText(typed);
        QVERIFY(!form.IsModified());
        UnsavedWork &work = *form.unsavedWork();
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (work.looking())
                    return false;
                work.store().waitForDone();
                QString path;
                QByteArray bytes = AppFixture::readBytes(work.store().file());
                bytes.remove(0, 3);
                if (ParseRecoveryText(QString::fromUtf8(bytes).replace("\r\n", "\n"), &path, &keptMarkup, &kept) && kept
                    && kept->contains(typed))
                    return true;
                work.Poll(true);
                return false;
            },
            kRecoveryTimeoutMs));
        QCOMPARE(*kept, form.Memo1->toPlainText());
    }
    AppFixture fx;
    plantOrphan(fx.path("folio-pages"), "1-killed", QString(), keptMarkup, true, kept);
    fx.seam->answers.enqueue("復元");
    TForm1 &form = fx.start();
    QTRY_COMPARE(fx.seam->askedQuestions.size(), 1);
    QTRY_VERIFY(form.Memo1->toPlainText().contains(typed));
    QCOMPARE(form.Memo1->toPlainText(), *kept);
    QVERIFY(form.Memo1->document()->isModified());
    fx.seam->answers.enqueue(ScriptedSeam::Return);
    form.close();
    QVERIFY(form.isVisible()); // still asked for
}

QTEST_MAIN(TestAppUnsaved)
#include "tst_app_unsaved.moc"
