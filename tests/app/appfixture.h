#pragma once
// AppFixture: the editor window started for an executable path inside a temporary folder, with the
// scripted dialog seam installed. The window is shown (offscreen) like the real one.

#include "app/tform1.h"
#include "common/enginefixture.h"
#include "common/scriptedseam.h"
#include "engine/testaccess.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <memory>

namespace folio::test {

class AppFixture {
public:
    QTemporaryDir dir;
    ScopedScriptedSeam seam;
    std::unique_ptr<TForm1> form;

    QString path(const QString &name) const { return dir.filePath(name); }
    QString exePath(const QString &exeName = QStringLiteral("folio")) const { return path(exeName); }

    // Creates the window (its start-up navigates at once); waits for the default document when asked.
    TForm1 &start(const QString &exeName = QStringLiteral("folio"), bool waitForPage = true)
    {
        // The user's own settings (the recent files) are never touched.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path(QStringLiteral("settings")));
        form = std::make_unique<TForm1>(Locations(exePath(exeName), PathStyle::Posix));
        form->show();
        if (waitForPage)
            (void)waitForComplete(); // a start page that fails is for the test to find
        return *form;
    }

    // Runs the shut-down handler.
    void stop() { form.reset(); }

    // Waits for the next document-complete (the window's handler has run when it returns); empty
    // when the load failed or nothing came in time.
    [[nodiscard]] QString waitForComplete(int timeoutMs = EngineFixture::kTimeoutMs)
    {
        return EngineFixture::completeAfter(
            *form->WebBrowser1, [] {}, timeoutMs);
    }

    // Runs `action` (which starts a navigation) and waits for the page it leads to; empty when the
    // load failed (the failure ends the wait) or nothing came in time.
    template <class F>
    [[nodiscard]] QString completeAfter(F &&action)
    {
        return EngineFixture::completeAfter(*form->WebBrowser1, std::forward<F>(action));
    }

    engine::HtmlDocument document() const
    {
        auto doc = form->GetHTMLDoc();
        if (!doc)
            throw std::runtime_error("no document");
        return *doc;
    }
    QString outerHTML() const { return document().documentElement()->outerHTML(); }
    QVariant eval(const QString &js) const { return engine::EvaluateForTesting(*form->WebBrowser1, js); }

    static QByteArray readBytes(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void writeBytes(const QString &file, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("cannot write test file");
        f.write(bytes);
    }
    // The one file format: BOM, UTF-8, CR LF after every line.
    static QByteArray fileBytes(const QString &text)
    {
        QByteArray out("\xEF\xBB\xBF");
        QString t = text;
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
        if (t.endsWith(u'\n'))
            t.chop(1);
        if (!text.isEmpty())
            out += t.toUtf8().replace("\n", "\r\n") + "\r\n";
        return out;
    }
};

// True once the page shown receives mouse input. Right after a page has completed the engine may
// still drop a click made at once; once a mouse move has reached the page, clicks arrive.
inline bool pageTakesInput(const AppFixture &fx, QWidget *input)
{
    fx.eval("if (window.__moves === undefined) { window.__moves = 0;"
            " document.addEventListener('mousemove', function () { window.__moves++; }, true); }");
    int moves = 0;
    return QTest::qWaitFor(
        [&] {
            QTest::mouseMove(input, QPoint(3 + moves++ % 2, 3));
            return fx.eval("window.__moves").toInt() > 0;
        },
        EngineFixture::kTimeoutMs);
}

} // namespace folio::test
