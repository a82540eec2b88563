// The editor's two writer threads driven directly, without the engine: the recovery store's
// worker, and the save worker (BusyIndicator::runInBackground) while recovery writes go on beside
// it, as a save in the middle of typing has them. CI also runs this suite under ThreadSanitizer,
// which cannot follow the engine's own threads.

#include "app/busy.h"
#include "errors/errors.h"
#include "markup/markup.h"
#include "workspace/recovery.h"
#include "workspace/textfile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace folio;

namespace {

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The writes that have ended, as the window learns of them: on the main thread, in the order they
// came back. The store's callback runs on its worker and hands the news over as UnsavedWork does.
class WriteLog : public QObject {
    Q_OBJECT
public:
    WriteLog() { connect(this, &WriteLog::handed, this, &WriteLog::take, Qt::QueuedConnection); }
    QList<int> ended;
    QStringList errors;
    std::function<void(QString)> callback(int i)
    {
        return [this, i](const QString &error) {
            {
                const std::lock_guard lock(m_lock);
                m_handed.append({i, error});
            }
            Q_EMIT handed(QPrivateSignal());
        };
    }

Q_SIGNALS:
    void handed(QPrivateSignal);

private:
    void take()
    {
        const std::lock_guard lock(m_lock);
        const auto [i, error] = m_handed.takeFirst();
        ended << i;
        if (!error.isEmpty())
            errors << error;
    }
    std::mutex m_lock;
    QList<std::pair<int, QString>> m_handed;
};

QString markupOf(int i) { return QStringLiteral("<p>変更 %1</p>").arg(i); }

} // namespace

class TestAppWriters : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recoveryWritesEndInOrder_data();
    void recoveryWritesEndInOrder();
    void saveBesideRecoveryWrites_data();
    void saveBesideRecoveryWrites();
};

void TestAppWriters::recoveryWritesEndInOrder_data()
{
    QTest::addColumn<bool>("folderRemoved");
    QTest::newRow("folder kept") << false;
    QTest::newRow("folder removed while the editor runs") << true;
}

// Writes asked in a burst, a removal among them: each ends once, in the order asked, and the file
// holds the last; a workspace folder removed meanwhile is made again by the worker.
void TestAppWriters::recoveryWritesEndInOrder()
{
    QFETCH(bool, folderRemoved);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("ws"));
    QVERIFY(QDir().mkpath(folder));
    const QString document = dir.filePath(QStringLiteral("page.html"));
    QString file;
    {
        RecoveryStore store(folder);
        file = store.file();
        if (folderRemoved)
            QVERIFY(QDir(folder).removeRecursively());
        WriteLog log;
        constexpr int kWrites = 40;
        for (int i = 0; i < kWrites; ++i) {
            store.write(document, markupOf(i), log.callback(i));
            if (i == kWrites / 2)
                store.remove();
        }
        QList<int> all;
        for (int i = 0; i < kWrites; ++i)
            all << i;
        QTRY_COMPARE_WITH_TIMEOUT(log.ended, all, 60000);
        QVERIFY2(log.errors.isEmpty(), qPrintable(log.errors.join(u'\n')));
        const auto own = store.own();
        QVERIFY(own);
        QCOMPARE(own->documentPath, document);
        QCOMPARE(own->markup, markupOf(kWrites - 1));
    }
    // A normal end takes the file away.
    QVERIFY(!QFileInfo::exists(file));
}

void TestAppWriters::saveBesideRecoveryWrites_data()
{
    QTest::addColumn<bool>("writable");
    QTest::newRow("saved") << true;
    QTest::newRow("cannot be written") << false;
}

// The save's cleaning and writing run on the save worker while the event loop goes on: recovery
// writes are asked and end meanwhile. The saved file is what the writer makes of the cleaned page,
// and a failed write comes back to the caller as the error it threw.
void TestAppWriters::saveBesideRecoveryWrites()
{
    QFETCH(bool, writable);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("ws"));
    QVERIFY(QDir().mkpath(folder));
    const QString target = writable ? dir.filePath(QStringLiteral("page.html"))
                                    : dir.filePath(QStringLiteral("missing/page.html"));
    QString page;
    for (int i = 0; i < 2000; ++i)
        page += QStringLiteral("<p contenteditable=\"true\">段落 %1 of the page</p>\n").arg(i);

    RecoveryStore store(folder);
    WriteLog log;
    int asked = 0;
    QTimer typing; // the recovery poll of a page that keeps changing
    typing.setInterval(1);
    connect(&typing, &QTimer::timeout, &log, [&] {
        store.write(target, markupOf(asked), log.callback(asked));
        ++asked;
    });

    // The save waits until recovery writes have ended during it: the loop did run beside the work.
    std::mutex mutex;
    std::condition_variable changed;
    bool enough = false;
    connect(&typing, &QTimer::timeout, &log, [&] {
        if (log.ended.size() < 3)
            return;
        const std::lock_guard lock(mutex);
        enough = true;
        changed.notify_all();
    });

    QWidget window;
    QString error;
    std::atomic<bool> waited = false;
    {
        BusyIndicator busy(&window, nullptr, QStringLiteral("保存しています: page.html"));
        typing.start();
        try {
            busy.runInBackground([&] {
                {
                    std::unique_lock lock(mutex);
                    waited = changed.wait_for(lock, std::chrono::minutes(2), [&] { return enough; });
                }
                SaveTextAsUTF8(target, PageForSave(page));
            });
        } catch (const Error &e) {
            error = e.message();
        }
        typing.stop();
    }
    QVERIFY2(waited, "no recovery write ended while the save ran");
    QTRY_COMPARE_WITH_TIMEOUT(log.ended.size(), asked, 60000);
    QVERIFY2(log.errors.isEmpty(), qPrintable(log.errors.join(u'\n')));

    if (!writable) {
        QVERIFY2(error.contains(target), qPrintable(error));
        QVERIFY(!QFileInfo::exists(target));
        return;
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString reference = dir.filePath(QStringLiteral("reference.html"));
    SaveTextAsUTF8(reference, PageForSave(page));
    QCOMPARE(readBytes(target), readBytes(reference));
    QVERIFY(!readBytes(target).contains("contenteditable"));
}

QTEST_MAIN(TestAppWriters)
#include "tst_app_writers.moc"
