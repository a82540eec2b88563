/*
 * Counts running handlers and waiting calls, and calls the listeners when the last of either ends.
 */
#include "eventgate.h"

namespace folio::engine {

void EventGate::leaveWait()
{
    --m_waits;
    notifyIfOpen();
}

int EventGate::addListener(std::function<void()> onOpen)
{
    const int token = m_nextToken++;
    m_listeners.insert(token, std::move(onOpen));
    return token;
}

void EventGate::removeListener(int token) { m_listeners.remove(token); }

void EventGate::notifyIfOpen()
{
    // A wait that ends inside a handler, or an inner scope, stops here; only the release that
    // brings both counts to zero goes on.
    if (!open())
        return;
    // Copy: a listener may remove itself.
    const auto copy = m_listeners;
    for (const auto &fn : copy)
        fn();
}

HandlerScope::HandlerScope(std::shared_ptr<EventGate> gate) : m_gate(std::move(gate))
{
    if (m_gate)
        ++m_gate->m_scopes;
}

HandlerScope::~HandlerScope()
{
    if (!m_gate)
        return;
    --m_gate->m_scopes;
    m_gate->notifyIfOpen();
}

} // namespace folio::engine
