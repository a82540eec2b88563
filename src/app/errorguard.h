#pragma once
// The one error guard every event handler runs in. Nothing may cross the event loop: an error ends
// the handler, its message is shown in the error box, and the program goes on.

#include "engine/eventgate.h"

#include <QString>
#include <memory>
#include <utility>

namespace folio {

// Shows the error box for the exception being handled. Call only from inside a catch block.
void ReportCurrentError() noexcept;

// Runs one handler. Events of the browser behind `gate` that arrive meanwhile, also while the error
// box is up, wait until it has returned. Windows and bars pass their browser's gate through a
// member Guarded(handler) of their own.
template <class F>
void Guarded(const std::shared_ptr<engine::EventGate> &gate, F &&handler) noexcept
{
    engine::HandlerScope scope(gate);
    try {
        std::forward<F>(handler)();
    } catch (...) {
        ReportCurrentError();
    }
}

// Runs steps whose errors are dropped silently (the few places that choose to go on regardless).
template <class F>
void Swallowed(F &&steps) noexcept
{
    try {
        std::forward<F>(steps)();
    } catch (...) {
    }
}

} // namespace folio
