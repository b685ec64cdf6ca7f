// The gallery follows its folder: it fills once the folder exists and again when files come or go.
#include "tform1.h"

#include "controls.h"
#include "widgets/thumbnailview.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>

namespace
{

// Changes within this time are taken together: a download adds its files one by one.
constexpr int kSettleMs = 300;

// The folder itself when it exists, else its nearest existing parent (so its making is seen).
QString watchedFolderFor(const QString &dir)
{
    QString path = QDir::cleanPath(QDir(dir).absolutePath());
    while (!QFileInfo(path).isDir()) {
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            return {};
        path = parent;
    }
    return path;
}

} // namespace

void TForm1::watchGalleryFolder()
{
    if (!m_galleryWatcher) {
        m_galleryWatcher = new QFileSystemWatcher(this);
        m_gallerySettle = new QTimer(this);
        m_gallerySettle->setSingleShot(true);
        m_gallerySettle->setInterval(kSettleMs);
        connect(m_galleryWatcher, &QFileSystemWatcher::directoryChanged, m_gallerySettle,
                qOverload<>(&QTimer::start));
        connect(m_gallerySettle, &QTimer::timeout, this, &TForm1::galleryFolderChanged);
    }
    const QString typed = PC_DirectoryEdit->text();
    // The default folder is made by the first download: before that it is not missing.
    if (m_galleryStatusShown && !typed.trimmed().isEmpty() &&
        QDir::cleanPath(resolvedFolder(typed)) == QDir::cleanPath(m_env.defaultFolder()) &&
        !QFileInfo::exists(resolvedFolder(typed))) {
        statusBar()->clearMessage();
        m_galleryStatusShown = false;
    }
    const QString watched =
        typed.trimmed().isEmpty() ? QString() : watchedFolderFor(resolvedFolder(typed));
    const QStringList now = m_galleryWatcher->directories();
    if (now == QStringList{watched})
        return;
    if (!now.isEmpty())
        m_galleryWatcher->removePaths(now);
    if (!watched.isEmpty())
        m_galleryWatcher->addPath(watched);
}

void TForm1::galleryFolderChanged()
{
    const QString dir = resolvedFolder(PC_DirectoryEdit->text());
    const bool watchingParent =
        m_galleryWatcher->directories() != QStringList{watchedFolderFor(dir)};
    if (watchingParent) {
        watchGalleryFolder();
        if (!QFileInfo(dir).isDir())
            return; // something else changed beside the folder still to come
    }
    // Keep the picture shown when it is still there.
    const QList<int> selected = ImageEnMView1->selectedRows();
    const int at = selected.isEmpty() ? m_state.ViewIndex - 1 : selected.first();
    const QString shown =
        at >= 0 && at < ImageEnMView1->count() ? ImageEnMView1->fileName(at) : QString();
    // The strip keeps its place as well: a refill would scroll it back to the first item.
    const int scroll = ImageEnMView1->verticalScrollBar()->value();
    PC_DirectoryEditChange();
    for (int i = 0; !shown.isEmpty() && i < ImageEnMView1->count(); ++i) {
        if (ImageEnMView1->fileName(i) == shown) {
            ImageEnMView1->deselectItem(-1);
            ImageEnMView1->selectItem(i);
            m_state.ViewIndex = i + 1;
            break;
        }
    }
    ImageEnMView1->verticalScrollBar()->setValue(scroll);
}
