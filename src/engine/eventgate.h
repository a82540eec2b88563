#pragma once
// The gate that keeps a browser's engine events out of running handlers. Each browser owns one;
// its bridge and every handler scope share it, so a scope that outlives its browser stays safe.

#include <QMap>
#include <functional>
#include <memory>

namespace folio::engine {

// Engine events wait while a handler scope is alive or a synchronous call into the page waits.
class EventGate {
public:
    EventGate() = default;
    EventGate(const EventGate &) = delete;
    EventGate &operator=(const EventGate &) = delete;

    bool open() const { return m_scopes == 0 && m_waits == 0; }
    // A handler scope is alive.
    bool handlerRunning() const { return m_scopes > 0; }
    // A synchronous call waits (its nested event loop must deliver nothing).
    void enterWait() { ++m_waits; }
    void leaveWait();
    // Called whenever the gate opens; the token removes the listener.
    int addListener(std::function<void()> onOpen);
    void removeListener(int token);

private:
    friend class HandlerScope;
    void notifyIfOpen();

    int m_scopes = 0;
    int m_waits = 0;
    int m_nextToken = 1;
    QMap<int, std::function<void()>> m_listeners;
};

// Marks "a handler is running". While any scope of a gate is alive, that gate's engine events wait
// in a queue; they are delivered in order once the outermost scope ends and control is back at the
// event loop. A scope without a gate (no browser at hand) holds nothing back.
class HandlerScope {
public:
    explicit HandlerScope(std::shared_ptr<EventGate> gate);
    ~HandlerScope();
    HandlerScope(const HandlerScope &) = delete;
    HandlerScope &operator=(const HandlerScope &) = delete;

private:
    std::shared_ptr<EventGate> m_gate;
};

} // namespace folio::engine
