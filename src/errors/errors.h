#pragma once
// Error kinds raised by the editor. Every handler runs inside the one error guard, which shows
// message() in the application's error box; the kind only matters where a caller must tell
// errors apart (tests, and the two URL-decoding failures that keep their own kinds).

#include <QString>
#include <exception>

namespace folio {

class Error : public std::exception {
public:
    explicit Error(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A file could not be created or opened for writing: "ファイル "%s" を作成できません。%s".
class FileCreateError : public Error {
    using Error::Error;
};
// Writing stopped part-way (disk full and the like).
class StreamWriteError : public Error {
    using Error::Error;
};
// A percent escape cut short at the end of the text.
class UrlDecodeError : public Error {
    using Error::Error;
};
// A percent escape whose two characters are not both hexadecimal digits.
class ConvertError : public Error {
    using Error::Error;
};
// A call into the browser engine or its document failed (includes "Interface はサポートされていません").
class EngineError : public Error {
    using Error::Error;
};
// The page's renderer process has gone: the window tells the user once, not at every failed call.
class RendererGoneError : public EngineError {
    using EngineError::EngineError;
};

} // namespace folio
