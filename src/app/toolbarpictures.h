#pragma once
// The button pictures and the window icon, drawn from their descriptions: black lines on a
// transparent background (the pictures' white is drawn transparent). At a device pixel ratio of 1
// every pixel is exactly as described; at other ratios the same lines are drawn again at the finer
// resolution, so the pictures stay sharp on high-density screens.

#include <QByteArray>
#include <QIcon>
#include <QImage>

namespace folio::pictures {

enum class Picture {
    AlignLeft,    // SpeedButton7, 32 x 18
    AlignCenter,  // SpeedButton8
    AlignRight,   // SpeedButton9
    BackArrow,    // SpeedButton18, 36 x 28
    ForwardArrow, // SpeedButton19
    ReloadArrow,  // SpeedButton20
    WindowIcon,   // 32 x 32
    ProgramIcon,  // the window icon with rounded corners: what desktops show for the program
};

// Size in device-independent pixels.
QSize SizeOf(Picture picture);
// The picture for a device pixel ratio: an image of SizeOf() x scale pixels carrying that ratio.
QImage Render(Picture picture, qreal scale = 1);
// An icon that draws the picture afresh for the ratio of the screen it is shown on.
QIcon Icon(Picture picture);
// The program icon as scalable vector graphics (for the desktop's icon theme).
QByteArray ProgramIconSvg();

inline QImage AlignLeft() { return Render(Picture::AlignLeft); }
inline QImage AlignCenter() { return Render(Picture::AlignCenter); }
inline QImage AlignRight() { return Render(Picture::AlignRight); }
inline QImage BackArrow() { return Render(Picture::BackArrow); }
inline QImage ForwardArrow() { return Render(Picture::ForwardArrow); }
inline QImage ReloadArrow() { return Render(Picture::ReloadArrow); }
inline QImage WindowIcon() { return Render(Picture::WindowIcon); }

} // namespace folio::pictures
