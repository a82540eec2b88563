#include "busy.h"

#include "engine/webbrowser.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QProgressDialog>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <memory>
#include <mutex>

namespace folio {

// What the busy indicators of one window share: how deeply they are nested and the progress
// window shown. It lives as long as the window, as the window's child.
class BusyState : public QObject {
public:
    using QObject::QObject;
    int depth = 0;
    QPointer<QProgressDialog> progress;

    static BusyState *of(QWidget *window)
    {
        // Not findChild: without a meta-object of its own it would take any child for one.
        if (window)
            for (QObject *child : window->children())
                if (auto *state = dynamic_cast<BusyState *>(child))
                    return state;
        return nullptr;
    }
};

namespace {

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
    // What the work threw, once the thread has ended. The work holds the lock for its whole run,
    // so taking it here orders everything the work wrote before what the caller reads, in a way
    // ThreadSanitizer sees (it cannot see Qt's own wait).
    std::exception_ptr takeError()
    {
        const std::lock_guard lock(m_lock);
        return m_error;
    }

protected:
    void run() override
    {
        const std::lock_guard lock(m_lock);
        try {
            m_work();
        } catch (...) {
            m_error = std::current_exception();
        }
    }

private:
    const std::function<void()> &m_work;
    std::mutex m_lock;
    std::exception_ptr m_error;
};
} // namespace

BusyIndicator::BusyIndicator(QWidget *window, engine::WebBrowser *browser, const QString &label)
    : m_window(window), m_browser(browser), m_label(label)
{
    // Without a window the indicator keeps its own state: there is nothing to nest in.
    if (!window)
        m_own = std::make_unique<BusyState>();
    else if (!BusyState::of(window))
        new BusyState(window);
    m_state = window ? BusyState::of(window) : m_own.get();
    m_outermost = m_state->depth++ == 0;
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
    BusyState *state = m_state;
    if (state)
        --state->depth;
    if (!m_outermost)
        return;
    m_timer.stop();
    if (state && state->progress)
        state->progress->close();
    if (state)
        state->progress = nullptr;
    if (m_browser)
        m_browser->setCallTimeout(m_usualTimeout);
    QApplication::restoreOverrideCursor();
}

void BusyIndicator::showProgress()
{
    BusyState *state = m_state;
    if (!state || state->progress)
        return;
    state->progress = makeProgress(m_window, m_label, QString());
    state->progress->setCancelButton(nullptr);
    state->progress->show();
}

QProgressDialog *BusyIndicator::progressWindow(QWidget *window)
{
    const BusyState *state = BusyState::of(window);
    return state ? state->progress.data() : nullptr;
}

void BusyIndicator::runInBackground(const std::function<void()> &work)
{
    WorkThread thread(work);
    QEventLoop loop;
    QObject::connect(&thread, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    thread.wait();
    if (const std::exception_ptr error = thread.takeError())
        std::rethrow_exception(error);
}

void ShowLoadProgress(QWidget *window, engine::WebBrowser *browser)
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
    QPointer<engine::WebBrowser> target(browser);
    QObject::connect(&state->timer, &QTimer::timeout, window, [state, window, target] {
        if (state->progress || !target)
            return;
        state->progress = makeProgress(window, state->label, QStringLiteral("中止"));
        QObject::connect(state->progress, &QProgressDialog::canceled, target, [target] {
            if (target)
                target->StopLoading();
        });
        state->progress->show();
    });
    QObject::connect(browser, &engine::WebBrowser::LoadEnded, window, [state] { state->stop(); });
    QObject::connect(browser, &engine::WebBrowser::LoadStarted, window, [state](const QString &location) {
        state->stop();
        const QUrl url(location);
        state->label = QStringLiteral("読み込んでいます: ")
                       + (url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName() : url.toDisplayString());
        QApplication::setOverrideCursor(Qt::WaitCursor);
        state->active = true;
        state->timer.start(BusyIndicator::kProgressDelayMs);
    });
}

} // namespace folio
