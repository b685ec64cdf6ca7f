#pragma once
// The gallery's stepping rules, kept apart from the widgets.

/// What one gallery step does to the thumbnail selection.
struct GalleryStep {
    int deselect;      // item to deselect; -1 deselects every item
    int select;        // item to select and scroll to the top (ignored when out of range)
    int nextViewIndex; // the new ViewIndex
};

/// One step from viewIndex over count items: wraps to the first item after the last.
GalleryStep galleryStep(int viewIndex, int count);

/// One step back from the item viewIndex stands for (viewIndex - 1): wraps to the last item
/// before the first.
GalleryStep galleryStepBack(int viewIndex, int count);

/// The least number of seconds of the slideshow field: 1 in gallery mode, 2 in camera mode.
inline int slideshowMinimum(bool galleryVisible)
{
    return galleryVisible ? 1 : 2;
}
