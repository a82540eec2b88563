#include "pictures.h"

#include <QPainter>
#include <cstdlib>

namespace folio::pictures {

namespace {
const QRgb Black = qRgb(0, 0, 0);

QImage blank(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

void hline(QImage &image, int row, int from, int to, QRgb colour = Black)
{
    for (int x = from; x <= to; ++x)
        image.setPixel(x, row, colour);
}

void vline(QImage &image, int column, int from, int to, QRgb colour = Black)
{
    for (int y = from; y <= to; ++y)
        image.setPixel(column, y, colour);
}

// Frame from (1, 1) to (30, 15) and five lines on rows 3, 5, 7, 9, 11, given as column spans.
QImage alignment(const int (&spans)[5][2])
{
    QImage image = blank(32, 18);
    hline(image, 1, 1, 30);
    hline(image, 15, 1, 30);
    vline(image, 1, 1, 15);
    vline(image, 30, 1, 15);
    for (int i = 0; i < 5; ++i)
        hline(image, 3 + 2 * i, spans[i][0], spans[i][1]);
    return image;
}

const int LineLengths[5] = {19, 17, 13, 11, 13};

// A horizontal arrow: shaft on row 14 from column 5 to 30, two 9-pixel diagonals from the tip.
QImage arrow(bool pointsLeft)
{
    QImage image = blank(36, 28);
    hline(image, 14, 5, 30);
    const int tip = pointsLeft ? 5 : 30;
    const int step = pointsLeft ? 1 : -1;
    for (int k = 1; k <= 9; ++k) {
        image.setPixel(tip + step * k, 14 - k, Black);
        image.setPixel(tip + step * k, 14 + k, Black);
    }
    return image;
}
} // namespace

QImage AlignLeft()
{
    int spans[5][2];
    for (int i = 0; i < 5; ++i)
        spans[i][0] = 3, spans[i][1] = 3 + LineLengths[i] - 1;
    return alignment(spans);
}

QImage AlignCenter() { return alignment({{6, 24}, {7, 23}, {9, 21}, {10, 20}, {9, 21}}); }

QImage AlignRight()
{
    int spans[5][2];
    for (int i = 0; i < 5; ++i)
        spans[i][0] = 28 - LineLengths[i] + 1, spans[i][1] = 28;
    return alignment(spans);
}

QImage BackArrow() { return arrow(true); }
QImage ForwardArrow() { return arrow(false); }

QImage ReloadArrow()
{
    QImage image = blank(36, 28);
    // Ring of radius 9 around (18, 14) by the midpoint rule: columns 9-27, rows 5-23.
    const int cx = 18, cy = 14, r = 9;
    auto plot = [&](int x, int y) {
        if (x > cx && y >= 12 && y <= 14)
            return; // the opening on the right side
        image.setPixel(x, y, Black);
    };
    int x = r, y = 0, err = 1 - r;
    while (x >= y) {
        for (int sx : {-1, 1})
            for (int sy : {-1, 1}) {
                plot(cx + sx * x, cy + sy * y);
                plot(cx + sx * y, cy + sy * x);
            }
        ++y;
        if (err < 0) {
            err += 2 * y + 1;
        } else {
            --x;
            err += 2 * (y - x) + 1;
        }
    }
    // Arrow head at the upper end of the opening: a right angle.
    vline(image, 26, 5, 11);
    hline(image, 10, 21, 26);
    return image;
}

QImage WindowIcon()
{
    QImage image = blank(32, 32);
    const QRgb white = qRgb(255, 255, 255), blue = qRgb(0, 0, 255), grey = qRgb(128, 128, 128);
    // Upright white rectangle, 26 wide and the full height, outlined in black.
    const int left = 3, right = 28;
    for (int y = 0; y < 32; ++y)
        hline(image, y, left, right, white);
    hline(image, 0, left, right);
    hline(image, 31, left, right);
    vline(image, left, 0, 31);
    vline(image, right, 0, 31);
    // The band between the black lines on rows 12 and 20.
    hline(image, 12, left, right);
    hline(image, 20, left, right);
    for (int y = 13; y <= 19; ++y)
        hline(image, y, left + 1, right - 1, blue);
    // Grey oval outlined in black at the band's centre.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(Black));
    p.setBrush(QColor(grey));
    p.drawEllipse(QRect(10, 14, 11, 4));
    return image;
}

} // namespace folio::pictures
