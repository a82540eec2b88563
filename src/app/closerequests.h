#pragma once
// Close requests from the window manager, seen as the system delivers them. Qt holds a request
// back while user input waits (a save runs with input held), delivers it in the next event loop
// that takes input, and there drops it when a message box blocks the window (the save's own
// message): without this watch such a close would be lost. Only X11 sends them this way; elsewhere
// the watch sees nothing and the window's close event is all there is.

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <functional>

class QWidget;

namespace folio {

class CloseRequestWatch : public QAbstractNativeEventFilter {
public:
    // Calls onRequest for each close request to `window`; the request itself goes on to Qt.
    CloseRequestWatch(QWidget *window, std::function<void()> onRequest);
    ~CloseRequestWatch() override;
    CloseRequestWatch(const CloseRequestWatch &) = delete;
    CloseRequestWatch &operator=(const CloseRequestWatch &) = delete;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    QPointer<QWidget> m_window;
    std::function<void()> m_onRequest;
    quint32 m_protocols = 0, m_deleteWindow = 0; // the atoms; 0 without an X11 connection
};

} // namespace folio
