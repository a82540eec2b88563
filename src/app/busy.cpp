#include "busy.h"

#include "engine/webbrowser.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QProgressDialog>
#include <QThread>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <algorithm>
#include <memory>

namespace folio {

namespace {
int g_depth = 0;
QPointer<QProgressDialog> g_progress;

QProgressDialog *makeProgress(QWidget *window, const QString &label, const QString &button)
{
    auto *dialog = new QProgressDialog(label, button, 0, 0, window);
    dialog->setWindowTitle(window ? window->windowTitle() : QString());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // It only informs: the keyboard focus stays where the user left it.
    dialog->setAttribute(Qt::WA_ShowWithoutActivating);
    dialog->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    dialog->setFocusPolicy(Qt::NoFocus);
    dialog->setWindowModality(Qt::NonModal);
    dialog->setAutoReset(false);
    dialog->setAutoClose(false);
    dialog->setMinimumDuration(0);
    dialog->setMinimumWidth(360);
    return dialog;
}

// Runs one function on a thread of its own and keeps what it threw. A subclass rather than
// QThread::create, which runs the function inside std::call_once, where ThreadSanitizer cannot
// follow its memory accesses.
class WorkThread : public QThread {
public:
    explicit WorkThread(const std::function<void()> &work) : m_work(work) {}
    std::exception_ptr error;

protected:
    void run() override
    {
        try {
            m_work();
        } catch (...) {
            error = std::current_exception();
        }
    }

private:
    const std::function<void()> &m_work;
};
} // namespace

BusyIndicator::BusyIndicator(QWidget *window, engine::WebBrowser *browser, const QString &label)
    : m_window(window), m_browser(browser), m_label(label)
{
    m_outermost = g_depth++ == 0;
    if (!m_outermost)
        return;
    if (m_browser) {
        m_usualTimeout = m_browser->callTimeout();
        m_browser->setCallTimeout(std::max(m_usualTimeout, kPatientCallTimeoutMs));
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { showProgress(); });
    m_timer.start(kProgressDelayMs);
}

BusyIndicator::~BusyIndicator()
{
    --g_depth;
    if (!m_outermost)
        return;
    m_timer.stop();
    if (g_progress)
        g_progress->close();
    g_progress = nullptr;
    if (m_browser)
        m_browser->setCallTimeout(m_usualTimeout);
    QApplication::restoreOverrideCursor();
}

void BusyIndicator::showProgress()
{
    if (g_progress)
        return;
    g_progress = makeProgress(m_window, m_label, QString());
    g_progress->setCancelButton(nullptr);
    g_progress->show();
}

QProgressDialog *BusyIndicator::progressWindow() { return g_progress; }

void BusyIndicator::runInBackground(const std::function<void()> &work)
{
    WorkThread thread(work);
    QEventLoop loop;
    QObject::connect(&thread, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    thread.wait();
    if (thread.error)
        std::rethrow_exception(thread.error);
}

void ShowLoadProgress(QWidget *window, QWebEnginePage *page)
{
    // One load at a time is shown; a new start takes over from the one before.
    struct State {
        bool active = false;
        QPointer<QProgressDialog> progress;
        QTimer timer;
        QString label;
        void stop()
        {
            timer.stop();
            if (progress) {
                QObject::disconnect(progress, &QProgressDialog::canceled, nullptr, nullptr); // closing cancels
                progress->close();
            }
            progress = nullptr;
            if (active)
                QApplication::restoreOverrideCursor();
            active = false;
        }
        ~State() { stop(); }
    };
    auto state = std::make_shared<State>();
    state->timer.setSingleShot(true);
    QPointer<QWebEnginePage> target(page);
    QObject::connect(&state->timer, &QTimer::timeout, window, [state, window, target] {
        if (state->progress || !target)
            return;
        state->progress = makeProgress(window, state->label, QStringLiteral("中止"));
        QObject::connect(state->progress, &QProgressDialog::canceled, target, [target] {
            if (target)
                target->triggerAction(QWebEnginePage::Stop);
        });
        state->progress->show();
    });
    QObject::connect(page, &QWebEnginePage::loadingChanged, window, [state](const QWebEngineLoadingInfo &info) {
        state->stop();
        if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
            return;
        const QUrl url = info.url();
        state->label = QStringLiteral("読み込んでいます: ")
                       + (url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName() : url.toDisplayString());
        QApplication::setOverrideCursor(Qt::WaitCursor);
        state->active = true;
        state->timer.start(BusyIndicator::kProgressDelayMs);
    });
}

} // namespace folio
