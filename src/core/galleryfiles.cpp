/*
 * Decides from file extensions alone which files of a folder the gallery shows, puts them in the
 * order a system's folder listing would give, and picks how one is opened. listGallery reads bare
 * names, filters them through galleryAccepts, sorts them and only then makes full paths; stripFill
 * turns its result into files plus a status text. The extension sets are built on first use and
 * only read afterwards. The functions keep no other state, so they can be called in any order.
 */
#include "galleryfiles.h"

#include "platform/regularfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSet>
#include <QSysInfo>
#include <algorithm>

namespace galleryfiles
{

namespace
{

// Lower-cased and without the dot. In "C:/a.b/film" the last dot (index 4) lies before the last
// slash (index 6), so the result is empty; "film." gives an empty one too.
QString extensionOf(const QString &fileName)
{
    // The text after the last '.', when that dot belongs to the name and not to a folder.
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const int sep =
        std::max({fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')),
                  fileName.lastIndexOf(QLatin1Char(':'))});
    if (dot < 0 || dot < sep)
        return {};
    return fileName.mid(dot + 1).toLower();
}

const QSet<QString> &pictureExtensions()
{
    // Qt is asked for its formats once, at the first call; the set stays as it was then.
    static const QSet<QString> set = [] {
        QSet<QString> s;
        for (const QByteArray &f : QImageReader::supportedImageFormats())
            s.insert(QString::fromLatin1(f).toLower());
        // Added by hand so that JPEG names count as pictures even when Qt reports no reader for
        // them.
        s.insert(QStringLiteral("jpg"));
        s.insert(QStringLiteral("jpeg"));
        return s;
    }();
    return set;
}

const QSet<QString> &videoExtensions()
{
    static const QSet<QString> set{QStringLiteral("avi"), QStringLiteral("mpeg"),
                                   QStringLiteral("mpg"), QStringLiteral("mp4"),
                                   QStringLiteral("mkv"), QStringLiteral("wmv")};
    return set;
}

const QSet<QString> &maskExtensions()
{
    // "*.jpg;*.jpeg;*.mp4;*.264;*.avi;" - the empty last entry lets files without one through.
    static const QSet<QString> set{QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                   QStringLiteral("mp4"), QStringLiteral("264"),
                                   QStringLiteral("avi"), QString()};
    return set;
}

} // namespace

bool galleryAccepts(GalleryFill fill, const QString &fileName)
{
    const QString ext = extensionOf(fileName);
    switch (fill) {
    case GalleryFill::AllPictures:
        return !ext.isEmpty() && pictureExtensions().contains(ext);
    case GalleryFill::PicturesAndVideos:
        return !ext.isEmpty() &&
               (pictureExtensions().contains(ext) || videoExtensions().contains(ext));
    // No test for an empty extension here, unlike above: the mask set holds the empty string on
    // purpose.
    case GalleryFill::GalleryMask:
        return maskExtensions().contains(ext);
    }
    return false;
}

GalleryKind galleryKindOf(const QString &fileName)
{
    const QString ext = extensionOf(fileName);
    if (ext.isEmpty())
        return GalleryKind::Other;
    if (pictureExtensions().contains(ext))
        return GalleryKind::Picture;
    // "264" is tested apart because videoExtensions() also feeds PicturesAndVideos, which leaves
    // such files out.
    if (videoExtensions().contains(ext) || ext == QLatin1String("264"))
        return GalleryKind::Video;
    return GalleryKind::Other;
}

ListingOrder nativeListingOrder()
{
    return QSysInfo::kernelType() == QLatin1String("winnt") ? ListingOrder::Windows
                                                            : ListingOrder::CaseInsensitive;
}

void sortAsListed(QStringList &names, ListingOrder order)
{
    // NTFS keeps a folder's names sorted by its upper-case table, one UTF-16 unit at a time,
    // and lists them so.
    const auto upperLess = [](const QString &a, const QString &b) {
        // The case chosen shows with "_" (0x5F), between "B" (0x42) and "b" (0x62): here "ab"
        // comes before "a_", with lowerLess after it.
        const qsizetype n = std::min(a.size(), b.size());
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t x = a[i].toUpper().unicode();
            const char16_t y = b[i].toUpper().unicode();
            if (x != y)
                return x < y;
        }
        // A name that is the start of another comes first. Names differing only in case fall back
        // to code units, since std::sort keeps no order among equals.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    };
    const auto lowerLess = [](const QString &a, const QString &b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    };
    if (order == ListingOrder::Windows)
        std::sort(names.begin(), names.end(), upperLess);
    else
        std::sort(names.begin(), names.end(), lowerLess);
}

std::optional<QStringList> listGallery(const QString &dir, GalleryFill fill, ListingOrder order)
{
    // QDir takes an empty path as the current directory, which would be listed instead.
    if (dir.trimmed().isEmpty())
        return std::nullopt;
    const QDir folder(dir);
    // entryList gives an empty list for a missing folder too, so this test is what tells it from
    // an empty one.
    if (!QFileInfo(folder.absolutePath()).isDir())
        return std::nullopt;
    // Names only: no stat per file, so a folder of thousands lists at once.
    QStringList names = folder.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [fill](const QString &n) { return !galleryAccepts(fill, n); }),
                names.end());
    sortAsListed(names, order);
    const QString base = folder.absolutePath() + QLatin1Char('/');
    for (QString &n : names)
        n.prepend(base);
    return names;
}

QStringList unnamedFiles(const QString &dir, GalleryFill fill)
{
    QStringList out;
    if (dir.trimmed().isEmpty())
        return out;
    for (const std::string &name : platform::namesNotInUtf8(QFile::encodeName(dir).toStdString())) {
        // Good for display and for the extension test only: with bad bytes replaced, the text no
        // longer names the file on disk.
        const QString shown = QString::fromUtf8(name.data(), qsizetype(name.size()));
        if (galleryAccepts(fill, shown))
            out << shown;
    }
    std::sort(out.begin(), out.end());
    return out;
}

QString playerPath(const QString &exeDir)
{
    QString dir = exeDir;
    // An empty folder gets no slash, which leaves the bare program name instead of a path from the
    // root.
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')) && !dir.endsWith(QLatin1Char('\\')))
        dir += QLatin1Char('/');
    return dir + QStringLiteral("QvPlayer.exe");
}

OpenCommand openCommandFor(const QString &path, const QString &exeDir, bool playerRuns)
{
    OpenCommand cmd;
    if (path.isEmpty())
        return cmd;
    // Without a running player a .264 file goes the way of the others, so a non-empty path fills
    // either program or target, never both.
    if (extensionOf(path) == QLatin1String("264") && playerRuns) {
        cmd.program = playerPath(exeDir);
        cmd.argument = QDir::toNativeSeparators(path);
        return cmd;
    }
    cmd.target = QDir::toNativeSeparators(path);
    return cmd;
}

StripFill stripFill(const QString &dir, GalleryFill fill)
{
    StripFill result;
    const std::optional<QStringList> files = listGallery(dir, fill);
    result.listed = files.has_value();
    result.files = files.value_or(QStringList());
    // A folder that was listed but holds no matching file keeps an empty status.
    if (!result.listed)
        result.status = dir.trimmed().isEmpty()
                            ? QStringLiteral("Kein Bilder-Verzeichnis gewählt")
                            : QStringLiteral("Bilder-Verzeichnis nicht gefunden: %1")
                                  .arg(QDir::toNativeSeparators(dir));
    return result;
}

} // namespace galleryfiles
