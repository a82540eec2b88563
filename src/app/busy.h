#pragma once
// Shows that the editor is working: a busy cursor at once and, once the work has lasted a second,
// a small progress window naming the file. Work that would hold the event loop for long (cleaning
// and writing a large page) runs on a worker thread while the event loop goes on painting; user
// input waits until the work is done, so nothing can change the page meanwhile.

#include <QPointer>
#include <QString>
#include <QTimer>
#include <exception>
#include <functional>
#include <memory>

class QProgressDialog;
class QWidget;

namespace folio {

namespace engine {
class WebBrowser;
}
class BusyState;

class BusyIndicator {
public:
    static constexpr int kProgressDelayMs = 1000;
    // While the user watches the progress, a call into the page may take this long: a large page
    // can keep the renderer busy for tens of seconds on a loaded machine, and failing then would
    // only make the user start again. A dead renderer still ends every wait at once.
    static constexpr int kPatientCallTimeoutMs = 5 * 60 * 1000;

    // `label`: what is being done, with the file name ("保存しています: doc.html"). Only the
    // outermost indicator shows anything and lengthens the calls of `browser`; nested ones leave
    // both as they are.
    BusyIndicator(QWidget *window, engine::WebBrowser *browser, const QString &label);
    ~BusyIndicator();
    BusyIndicator(const BusyIndicator &) = delete;
    BusyIndicator &operator=(const BusyIndicator &) = delete;

    // Runs `work` on a worker thread and returns when it has finished, rethrowing what it threw.
    // Meanwhile the event loop runs without user input.
    void runInBackground(const std::function<void()> &work);

    // The progress window `window` shows while busy (for tests and benchmarks), else null.
    static QProgressDialog *progressWindow(QWidget *window);

private:
    void showProgress();

    QPointer<QWidget> m_window;
    QPointer<engine::WebBrowser> m_browser;
    int m_usualTimeout = 0;
    QString m_label;
    QTimer m_timer;
    bool m_outermost = false;
    QPointer<BusyState> m_state;      // the window's nesting and progress
    std::unique_ptr<BusyState> m_own; // the same without a window
};

// Shows the busy cursor and, after a second, progress with the file name while `browser` loads a
// main frame. The progress window's button stops the load. Lives as long as `window`.
void ShowLoadProgress(QWidget *window, engine::WebBrowser *browser);

} // namespace folio
