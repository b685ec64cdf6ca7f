#pragma once
// Which files of a folder the gallery lists, and how an item is opened.
#include <QString>
#include <QStringList>
#include <optional>

namespace galleryfiles
{

/// The three ways the gallery is filled from a folder.
enum class GalleryFill {
    AllPictures,       // every readable picture format, no videos
    PicturesAndVideos, // pictures plus avi, mpeg, mpg, mp4, mkv, wmv (not .264)
    GalleryMask,       // jpg, jpeg, mp4, 264, avi and files without an extension
};

/// What kind of thumbnail an item gets.
enum class GalleryKind { Picture, Video, Other };

/// Whether the fill lists a file of this name (letter case of the extension ignored).
bool galleryAccepts(GalleryFill fill, const QString &fileName);
/// Picture, video (including .264) or anything else, judged by the extension.
GalleryKind galleryKindOf(const QString &fileName);

/// How a system's folder listing orders file names.
enum class ListingOrder {
    Windows,         // folded to upper case character by character: "_" after "Z"
    CaseInsensitive, // folded to lower case: "_" before "a"
};

/// The order of this system's listing (Windows on Windows, else case-insensitive).
ListingOrder nativeListingOrder();
/// Sorts file names as a listing in that order gives them; names that fold alike keep their
/// code-unit order.
void sortAsListed(QStringList &names, ListingOrder order);

/// The full paths of the folder's listed files (no subfolders, no hidden files), in the
/// listing order; nullopt when the text is empty or names no folder.
std::optional<QStringList> listGallery(const QString &dir, GalleryFill fill,
                                       ListingOrder order = nativeListingOrder());

/// What the strip shows for a folder: its files in the listing order (none when the folder
/// cannot be listed) and then the status line's text saying why.
struct StripFill {
    QStringList files;
    bool listed = false;
    QString status; // empty when listed
};
StripFill stripFill(const QString &dir, GalleryFill fill);
/// The files of the fill that the listing above cannot show because their names are not UTF-8
/// (Linux), as they read with each bad byte as U+FFFD; in listing order.
QStringList unnamedFiles(const QString &dir, GalleryFill fill);

/// How a gallery item is opened: with the vendor player, or with its registered program.
struct OpenCommand {
    QString program;  // the player; empty: open target with its registered program
    QString argument; // the player's parameter
    QString target;   // the document to open when program is empty
};

/// ".264" files open in exeDir + "QvPlayer.exe" when the player is there and can run (the
/// caller tells); everything else with its registered program. An empty path gives an empty
/// command.
OpenCommand openCommandFor(const QString &path, const QString &exeDir, bool playerRuns);
/// The player's path in the program folder.
QString playerPath(const QString &exeDir);

} // namespace galleryfiles
