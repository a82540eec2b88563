#include "toolbarpictures.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOption>
#include <cmath>

namespace folio::pictures {

namespace {
const QColor Black(0, 0, 0), White(255, 255, 255), Blue(0, 0, 255), Grey(128, 128, 128);

// Draws in the pictures' pixel coordinates at any scale. At scale 1 ("exact") every call sets
// exactly the pixels the descriptions name; otherwise it draws the same shapes as smooth lines of
// one picture pixel's width, through the same pixel centres.
class Canvas {
public:
    Canvas(QSize size, qreal scale, bool exact)
        : m_exact(exact), m_scale(scale), m_image(qMax(1, int(std::ceil(size.width() * scale))),
                                                  qMax(1, int(std::ceil(size.height() * scale))), QImage::Format_ARGB32)
    {
        m_image.fill(Qt::transparent);
        m_painter.begin(&m_image);
        m_painter.scale(scale, scale);
        m_painter.setRenderHint(QPainter::Antialiasing, !exact);
    }

    QPainter &painter() { return m_painter; }

    void fill(const QRectF &r, const QColor &c = Black)
    {
        if (m_exact)
            return m_painter.fillRect(r, c);
        // Straight lines and areas snap to whole device pixels, so they stay crisp at any ratio; a
        // line one picture pixel thick is round(scale) device pixels thick everywhere.
        const qreal s = m_scale;
        const int thick = qMax(1, qRound(s));
        const int left = qRound(r.left() * s), top = qRound(r.top() * s);
        const int width = r.width() == 1 ? thick : qMax(1, qRound(r.right() * s) - left);
        const int height = r.height() == 1 ? thick : qMax(1, qRound(r.bottom() * s) - top);
        m_painter.save();
        m_painter.resetTransform();
        m_painter.fillRect(QRect(left, top, width, height), c);
        m_painter.restore();
    }
    void hline(int row, int from, int to, const QColor &c = Black) { fill(QRectF(from, row, to - from + 1, 1), c); }
    void vline(int column, int from, int to, const QColor &c = Black)
    {
        fill(QRectF(column, from, 1, to - from + 1), c);
    }

    // `length` pixels stepping (dx, dy) from `start`, which is not itself drawn.
    void diagonal(QPoint start, int dx, int dy, int length)
    {
        if (m_exact) {
            for (int k = 1; k <= length; ++k)
                fill(QRectF(start.x() + dx * k, start.y() + dy * k, 1, 1));
            return;
        }
        m_painter.setPen(QPen(Black, 1, Qt::SolidLine, Qt::SquareCap));
        m_painter.drawLine(QPointF(start) + QPointF(0.5, 0.5),
                           QPointF(start.x() + dx * length + 0.5, start.y() + dy * length + 0.5));
    }

    // A ring through the pixel centres at `radius` from the centre pixel, left out inside `gap`.
    void ring(QPoint centre, int radius, const QRect &gap)
    {
        if (m_exact) {
            auto plot = [&](int x, int y) {
                if (!gap.contains(x, y))
                    fill(QRectF(x, y, 1, 1));
            };
            // The midpoint rule, one octant mirrored eight ways.
            int x = radius, y = 0, err = 1 - radius;
            while (x >= y) {
                for (int sx : {-1, 1})
                    for (int sy : {-1, 1}) {
                        plot(centre.x() + sx * x, centre.y() + sy * y);
                        plot(centre.x() + sx * y, centre.y() + sy * x);
                    }
                ++y;
                if (err < 0) {
                    err += 2 * y + 1;
                } else {
                    --x;
                    err += 2 * (y - x) + 1;
                }
            }
            return;
        }
        m_painter.save();
        QPainterPath clip;
        clip.addRect(QRectF(0, 0, m_image.width(), m_image.height()));
        QPainterPath hole;
        hole.addRect(QRectF(gap));
        m_painter.setClipPath(clip.subtracted(hole));
        m_painter.setPen(QPen(Black, 1));
        m_painter.setBrush(Qt::NoBrush);
        m_painter.drawEllipse(QPointF(centre) + QPointF(0.5, 0.5), radius, radius);
        m_painter.restore();
    }

    // An oval outlined in black, filled with `fill`, in the pixel box `box` as a rectangle outline
    // would be drawn there.
    void oval(const QRect &box, const QColor &fill)
    {
        m_painter.setPen(QPen(Black, 1));
        m_painter.setBrush(fill);
        if (m_exact)
            m_painter.drawEllipse(box);
        else
            m_painter.drawEllipse(QRectF(box).translated(0.5, 0.5));
    }

    QImage take(qreal scale)
    {
        m_painter.end();
        m_image.setDevicePixelRatio(scale);
        return std::move(m_image);
    }

private:
    bool m_exact;
    qreal m_scale;
    QImage m_image;
    QPainter m_painter;
};

// Frame from (1, 1) to (30, 15) and five lines on rows 3, 5, 7, 9, 11, given as column spans.
void alignment(Canvas &c, const int (&spans)[5][2])
{
    c.hline(1, 1, 30);
    c.hline(15, 1, 30);
    c.vline(1, 1, 15);
    c.vline(30, 1, 15);
    for (int i = 0; i < 5; ++i)
        c.hline(3 + 2 * i, spans[i][0], spans[i][1]);
}

const int LineLengths[5] = {19, 17, 13, 11, 13};

// A horizontal arrow: shaft on row 14 from column 5 to 30, two 9-pixel diagonals from the tip.
void arrow(Canvas &c, bool pointsLeft)
{
    c.hline(14, 5, 30);
    const int tip = pointsLeft ? 5 : 30;
    const int step = pointsLeft ? 1 : -1;
    c.diagonal(QPoint(tip, 14), step, -1, 9);
    c.diagonal(QPoint(tip, 14), step, 1, 9);
}

// The window icon: an upright white rectangle 26 wide and the full height (columns 3-28), outlined
// in black, crossed by a blue band between black lines on rows 12 and 20, with a grey oval outlined
// in black at the band's centre.
constexpr int IconLeft = 3, IconRight = 28, BandTop = 12, BandBottom = 20;
const QRect OvalBox(10, 14, 11, 4);
constexpr qreal CornerRadius = 4; // the program icon's rounded corners

void windowIcon(Canvas &c)
{
    for (int y = 0; y < 32; ++y)
        c.hline(y, IconLeft, IconRight, White);
    c.hline(0, IconLeft, IconRight);
    c.hline(31, IconLeft, IconRight);
    c.vline(IconLeft, 0, 31);
    c.vline(IconRight, 0, 31);
    c.hline(BandTop, IconLeft, IconRight);
    c.hline(BandBottom, IconLeft, IconRight);
    for (int y = BandTop + 1; y < BandBottom; ++y)
        c.hline(y, IconLeft + 1, IconRight - 1, Blue);
    c.oval(OvalBox, Grey);
}

// The same picture with rounded corners, always drawn smooth.
void programIcon(Canvas &c)
{
    QPainter &p = c.painter();
    const QRectF outline(IconLeft + 0.5, 0.5, IconRight - IconLeft, 31);
    QPainterPath body;
    body.addRoundedRect(outline, CornerRadius, CornerRadius);
    p.fillPath(body, White);
    p.save();
    p.setClipPath(body);
    c.fill(QRectF(IconLeft, BandTop + 1, IconRight - IconLeft + 1, BandBottom - BandTop - 1), Blue);
    c.hline(BandTop, IconLeft, IconRight);
    c.hline(BandBottom, IconLeft, IconRight);
    p.restore();
    p.setPen(QPen(Black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(body);
    c.oval(OvalBox, Grey);
}

class PictureIconEngine final : public QIconEngine {
public:
    explicit PictureIconEngine(Picture picture) : m_picture(picture) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap pm = scaledPixmap(rect.size() * ratio, mode, state, ratio);
        const QSize shown = (QSizeF(pm.size()) / pm.devicePixelRatio()).toSize();
        painter->drawPixmap(
            QRect(rect.topLeft() + QPoint((rect.width() - shown.width()) / 2, (rect.height() - shown.height()) / 2),
                  shown),
            pm);
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        // The icons grow to any size asked; the button pictures are never shown larger than drawn.
        const QSize base = SizeOf(m_picture);
        if (isIcon() || base.width() > size.width() || base.height() > size.height())
            return base.scaled(size, Qt::KeepAspectRatio);
        return base;
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // `size` is in device pixels: the picture is drawn at the scale that fills it.
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal) override
    {
        const QSize base = SizeOf(m_picture);
        const qreal scale = qMin(qreal(size.width()) / base.width(), qreal(size.height()) / base.height());
        QPixmap pm = QPixmap::fromImage(Render(m_picture, scale > 0 ? scale : 1.0));
        pm.setDevicePixelRatio(1.0);
        if (mode != QIcon::Normal && qApp && qobject_cast<QApplication *>(qApp)) {
            QStyleOption option;
            option.palette = QApplication::palette();
            pm = QApplication::style()->generatedIconPixmap(mode, pm, &option);
        }
        return pm;
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        if (isIcon())
            return {QSize(16, 16), QSize(24, 24),   QSize(32, 32),  QSize(48, 48),
                    QSize(64, 64), QSize(128, 128), QSize(256, 256)};
        return {SizeOf(m_picture)};
    }

    QIconEngine *clone() const override { return new PictureIconEngine(m_picture); }
    QString key() const override { return QStringLiteral("folio-picture"); }

private:
    bool isIcon() const { return m_picture == Picture::WindowIcon || m_picture == Picture::ProgramIcon; }

    Picture m_picture;
};
} // namespace

QSize SizeOf(Picture picture)
{
    switch (picture) {
    case Picture::AlignLeft:
    case Picture::AlignCenter:
    case Picture::AlignRight:
        return {32, 18};
    case Picture::BackArrow:
    case Picture::ForwardArrow:
    case Picture::ReloadArrow:
        return {36, 28};
    case Picture::WindowIcon:
    case Picture::ProgramIcon:
        break;
    }
    return {32, 32};
}

QImage Render(Picture picture, qreal scale)
{
    Canvas c(SizeOf(picture), scale, scale == 1.0 && picture != Picture::ProgramIcon);
    switch (picture) {
    case Picture::AlignLeft: {
        int spans[5][2];
        for (int i = 0; i < 5; ++i)
            spans[i][0] = 3, spans[i][1] = 3 + LineLengths[i] - 1;
        alignment(c, spans);
        break;
    }
    case Picture::AlignCenter:
        alignment(c, {{6, 24}, {7, 23}, {9, 21}, {10, 20}, {9, 21}});
        break;
    case Picture::AlignRight: {
        int spans[5][2];
        for (int i = 0; i < 5; ++i)
            spans[i][0] = 28 - LineLengths[i] + 1, spans[i][1] = 28;
        alignment(c, spans);
        break;
    }
    case Picture::BackArrow:
        arrow(c, true);
        break;
    case Picture::ForwardArrow:
        arrow(c, false);
        break;
    case Picture::ReloadArrow:
        // A ring 19 across (columns 9-27, rows 5-23), open on its right side at rows 12 to 14, and
        // at the opening's upper end an arrow head drawn as a right angle.
        c.ring(QPoint(18, 14), 9, QRect(QPoint(19, 12), QPoint(35, 14)));
        c.vline(26, 5, 11);
        c.hline(10, 21, 26);
        break;
    case Picture::WindowIcon:
        windowIcon(c);
        break;
    case Picture::ProgramIcon:
        programIcon(c);
        break;
    }
    return c.take(scale);
}

QIcon Icon(Picture picture) { return QIcon(new PictureIconEngine(picture)); }

QByteArray ProgramIconSvg()
{
    // The same shapes as programIcon(), in the same 32-unit coordinates.
    const QString body = QStringLiteral("x=\"%1\" y=\"0.5\" width=\"%2\" height=\"31\" rx=\"%3\"")
                             .arg(IconLeft + 0.5)
                             .arg(IconRight - IconLeft)
                             .arg(CornerRadius);
    return QStringLiteral(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" viewBox=\"0 0 32 32\">\n"
               "  <defs><clipPath id=\"body\"><rect %1/></clipPath></defs>\n"
               "  <rect %1 fill=\"#ffffff\"/>\n"
               "  <g clip-path=\"url(#body)\">\n"
               "    <rect x=\"%2\" y=\"%3\" width=\"%4\" height=\"%5\" fill=\"#0000ff\"/>\n"
               "    <path d=\"M%2 %6H%7M%2 %8H%7\" stroke=\"#000000\" stroke-width=\"1\"/>\n"
               "  </g>\n"
               "  <rect %1 fill=\"none\" stroke=\"#000000\" stroke-width=\"1\"/>\n"
               "  <ellipse cx=\"%9\" cy=\"%10\" rx=\"%11\" ry=\"%12\" fill=\"#808080\" stroke=\"#000000\" "
               "stroke-width=\"1\"/>\n"
               "</svg>\n")
        .arg(body)
        .arg(IconLeft)
        .arg(BandTop + 1)
        .arg(IconRight - IconLeft + 1)
        .arg(BandBottom - BandTop - 1)
        .arg(BandTop + 0.5)
        .arg(IconRight + 1)
        .arg(BandBottom + 0.5)
        .arg(OvalBox.x() + 0.5 + OvalBox.width() / 2.0)
        .arg(OvalBox.y() + 0.5 + OvalBox.height() / 2.0)
        .arg(OvalBox.width() / 2.0)
        .arg(OvalBox.height() / 2.0)
        .toUtf8();
}

} // namespace folio::pictures
