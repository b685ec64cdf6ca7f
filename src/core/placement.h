#pragma once
// Where the main window goes on the screen.
#include <QRect>
#include <QSize>

namespace placement
{

/// The outer bounds at which a window shows wholly inside the available area of its screen. A
/// window that fits keeps its bounds exactly; a larger one is shrunk to the area (never below
/// minimum) and moved inside it as little as possible. A size below minimum counts as minimum.
QRect fitInto(const QRect &outer, const QRect &available, const QSize &minimum);

} // namespace placement
