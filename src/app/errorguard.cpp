#include "errorguard.h"

#include "commands/dialogs.h"
#include "errors/errors.h"

#include <exception>

namespace folio {

void ReportCurrentError() noexcept
{
    try {
        QString message;
        try {
            throw;
        } catch (const RendererGoneError &) {
            return; // the window tells the user once, when the renderer's end is reported
        } catch (const Error &e) {
            message = e.message();
        } catch (const std::exception &e) {
            message = QString::fromUtf8(e.what());
        } catch (...) {
            message = QStringLiteral("不明なエラーが発生しました");
        }
        dialogSeam().showError(ErrorBoxText(message));
    } catch (...) {
        // The error box itself failed: there is nobody left to tell.
    }
}

} // namespace folio
