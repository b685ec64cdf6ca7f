#include "placement.h"

#include <algorithm>

namespace placement
{
namespace
{

// The start of a span of the given length inside [lo, lo + room): as near to start as possible.
int moveInside(int start, int length, int lo, int room)
{
    if (length >= room)
        return lo;
    return std::clamp(start, lo, lo + room - length);
}

} // namespace

QRect fitInto(const QRect &outer, const QRect &available, const QSize &minimum)
{
    const QRect wanted(outer.topLeft(), outer.size().expandedTo(minimum));
    if (!available.isValid() || available.contains(wanted))
        return wanted;
    const QSize size = wanted.size().boundedTo(available.size()).expandedTo(minimum);
    return {moveInside(wanted.left(), size.width(), available.left(), available.width()),
            moveInside(wanted.top(), size.height(), available.top(), available.height()),
            size.width(), size.height()};
}

} // namespace placement
