// Writes the program icon into an icon theme folder: PNG pictures at the usual sizes and the SVG.
//   folio_make_icons <theme folder> <icon name> [pictures folder]
// With a second folder, also writes every toolbar picture at ratios 1, 1.5 and 2 (to look at).

#include "app/toolbarpictures.h"

#include <QDir>
#include <QFile>
#include <cstdio>

using folio::pictures::Picture;

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <theme folder> <icon name> [pictures folder]\n", argv[0]);
        return 2;
    }
    const QString theme = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(theme).arg(size);
        QImage image = folio::pictures::Render(Picture::ProgramIcon, size / 32.0);
        image.setDevicePixelRatio(1);
        if (!QDir().mkpath(dir) || !image.save(dir + u'/' + name + QStringLiteral(".png")))
            return 1;
    }
    QDir().mkpath(theme + QStringLiteral("/scalable/apps"));
    QFile svg(theme + QStringLiteral("/scalable/apps/") + name + QStringLiteral(".svg"));
    if (!svg.open(QIODevice::WriteOnly) || svg.write(folio::pictures::ProgramIconSvg()) < 0)
        return 1;
    if (argc > 3) {
        const QString out = QString::fromLocal8Bit(argv[3]);
        QDir().mkpath(out);
        const std::pair<Picture, const char *> all[] = {
            {Picture::AlignLeft, "align-left"},   {Picture::AlignCenter, "align-center"},
            {Picture::AlignRight, "align-right"}, {Picture::BackArrow, "back"},
            {Picture::ForwardArrow, "forward"},   {Picture::ReloadArrow, "reload"},
            {Picture::WindowIcon, "window-icon"}, {Picture::ProgramIcon, "program-icon"}};
        for (const auto &[picture, name] : all)
            for (qreal scale : {1.0, 1.5, 2.0})
                folio::pictures::Render(picture, scale)
                    .save(QStringLiteral("%1/%2@%3.png").arg(out, QLatin1String(name)).arg(scale));
    }
    return 0;
}
