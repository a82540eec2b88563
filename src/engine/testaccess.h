#pragma once
// For tests and benchmarks only: the engine's page behind a browser, to look at what the editor
// never needs (the engine's own URL, its renderer's process, its load signals) or to measure the
// engine without the layer, and scripts of their own in the editor's isolated world. The editor
// reaches the page only through WebBrowser, whose calls name the script's functions.

#include <QString>
#include <QVariant>

class QWebEnginePage;

namespace folio::engine {

class WebBrowser;

QWebEnginePage *PageForTesting(const WebBrowser &browser);
// Runs a script in the editor's isolated world and returns its value. Throws EngineError on a
// script error, a timeout or a dead renderer.
QVariant EvaluateForTesting(WebBrowser &browser, const QString &script);
// How long a call that may be asked again waits before it looks whether the page dropped it.
void SetRetryAfterForTesting(WebBrowser &browser, int ms);

} // namespace folio::engine
