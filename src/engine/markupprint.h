#pragma once
// A fingerprint of a document's markup: its length and two 32-bit hash lanes over its UTF-16 code
// units. The page's change tracker computes the same, so a markup the editor already holds (read
// for saving or for the source pane) can name the clean point without the page reading it again.

#include <QJsonObject>
#include <QString>

namespace folio::engine {

struct MarkupPrint {
    qint64 length = 0;
    quint32 a = 0, b = 0;

    static MarkupPrint of(const QString &markup);
    // As the tracker takes it: {n, a, b}.
    QJsonObject toJson() const;
    friend bool operator==(const MarkupPrint &, const MarkupPrint &) = default;
};

} // namespace folio::engine
