/*
 * Watches the raw X11 events for the window manager's request to delete one window and runs a
 * callback for it. The constructor resolves the two atoms and installs the filter only when there
 * is an X11 connection, the filter compares each client message with them, and the destructor
 * takes the filter out again.
 */
#include "closerequests.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#include <cstdlib>
#include <xcb/xcb.h>

namespace folio {

namespace {
quint32 internAtom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, false, quint16(strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return 0;
    const quint32 atom = reply->atom;
    std::free(reply);
    return atom;
}
} // namespace

CloseRequestWatch::CloseRequestWatch(QWidget *window, std::function<void()> onRequest)
    : m_window(window), m_onRequest(std::move(onRequest))
{
    auto *x11 = qApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    m_protocols = internAtom(x11->connection(), "WM_PROTOCOLS");
    m_deleteWindow = internAtom(x11->connection(), "WM_DELETE_WINDOW");
    QCoreApplication::instance()->installNativeEventFilter(this);
}

CloseRequestWatch::~CloseRequestWatch()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool CloseRequestWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || !m_window || m_deleteWindow == 0)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks an event sent by another client, as close requests are, so it is masked
    // off: 0xA1 becomes 0x21, which is XCB_CLIENT_MESSAGE.
    if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE)
        return false;
    const auto *client = static_cast<const xcb_client_message_event_t *>(message);
    // internalWinId only reads the id, where winId would create a native window from inside the
    // filter.
    if (client->format == 32 && client->type == m_protocols && client->data.data32[0] == m_deleteWindow
        && client->window == m_window->internalWinId())
        m_onRequest();
    return false;
}

} // namespace folio
