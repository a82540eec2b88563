#pragma once

#include "engine/testaccess.h"
#include "qtbenchmain.h"

#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <algorithm>
#include <vector>

namespace folio::bench {

// The editor window's client area, its toolbar and its source pane, which the bare view matches.
constexpr int kClientWidth = 1210, kClientHeight = 800, kToolbar = 35, kSourcePane = 136;

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Runs a script in the isolated world, where the editor's own scripts run (page scripts are off
// in the editor), waiting in the ordinary event loop.
inline QVariant runInEditorWorld(QWebEnginePage *page, const QString &script, int timeoutMs = 600000)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant &v) {
        result = v;
        done = true;
    });
    spinUntil([&] { return done; }, timeoutMs);
    return result;
}

} // namespace folio::bench
