#include "slideshow.h"

GalleryStep galleryStep(int viewIndex, int count)
{
    if (viewIndex >= count || viewIndex < 0)
        viewIndex = 0;
    // Deselecting position -1 clears the whole selection, which is what a wrap wants.
    return GalleryStep{viewIndex - 1, viewIndex, viewIndex + 1};
}
