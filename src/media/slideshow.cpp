#include "slideshow.h"

GalleryStep galleryStep(int viewIndex, int count)
{
    if (viewIndex >= count || viewIndex < 0)
        viewIndex = 0;
    // Deselecting position -1 clears the whole selection, which is what a wrap wants.
    return GalleryStep{viewIndex - 1, viewIndex, viewIndex + 1};
}

GalleryStep galleryStepBack(int viewIndex, int count)
{
    const int shown = viewIndex - 1;
    const int select = shown <= 0 || shown > count ? count - 1 : shown - 1;
    return GalleryStep{-1, select, select + 1};
}
