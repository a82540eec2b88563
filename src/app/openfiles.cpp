#include "openfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace folio {

QString LocalPathOfArgument(const QString &argument, const QString &currentFolder)
{
    // A file name may hold a colon: only "file:" and "scheme://" are read as URLs.
    if (argument.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive) || argument.contains(QStringLiteral("://"))) {
        QUrl url(argument);
        // A file on another machine is no local file; "localhost" names this one.
        if (url.host().compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
            url.setHost(QString());
        if (!url.isLocalFile() || !url.host().isEmpty())
            return {};
        return QDir::cleanPath(url.toLocalFile());
    }
    return QDir::cleanPath(QDir(currentFolder).absoluteFilePath(argument));
}

StartupFiles StartupFilesOf(const QStringList &positionalArguments, const QString &currentFolder)
{
    StartupFiles files;
    if (positionalArguments.isEmpty())
        return files;
    files.open = LocalPathOfArgument(positionalArguments.first(), currentFolder);
    if (files.open.isEmpty())
        files.unusable = positionalArguments.first();
    files.ignored = positionalArguments.mid(1);
    return files;
}

QString FileProblem(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("ファイルが見つかりません");
    if (info.isDir())
        return QStringLiteral("フォルダーはページとして開けません");
    // A pipe or a device would keep the reading engine waiting, or give an endless page.
    if (!info.isFile())
        return QStringLiteral("通常のファイルではないため、ページとして開けません");
    if (!info.isReadable())
        return QStringLiteral("ファイルを読み込めません (アクセスが拒否されました)");
    return {};
}

QString CannotOpenText(const QString &shownLocation, const QString &reason)
{
    return QStringLiteral("ファイル \"%1\" を開けません。%2").arg(shownLocation, reason);
}

bool IsPageFile(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == u"html" || suffix == u"htm";
}

} // namespace folio
