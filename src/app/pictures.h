#pragma once
// The button pictures and the window icon, drawn pixel by pixel from their descriptions. Black
// lines on a transparent background (the pictures' white is drawn transparent).

#include <QImage>

namespace folio::pictures {

QImage AlignLeft();    // SpeedButton7, 32 x 18
QImage AlignCenter();  // SpeedButton8
QImage AlignRight();   // SpeedButton9
QImage BackArrow();    // SpeedButton18, 36 x 28
QImage ForwardArrow(); // SpeedButton19
QImage ReloadArrow();  // SpeedButton20
QImage WindowIcon();   // 32 x 32

} // namespace folio::pictures
