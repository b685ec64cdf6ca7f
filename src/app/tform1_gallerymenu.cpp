// The gallery strip's context menu: conversion, the folder in the file manager, another
// program for a file, and the waste basket.
#include "platform/shell.h"
#include "tform1.h"

#include "activityview.h"
#include "controls.h"
#include "core/desktopapps.h"
#include "dayfilm.h"
#include "video/convert.h"
#include "video/timelapse.h"
#include "videoconvert.h"
#include "widgets/thumbnailview.h"
#include "widgets/timeline.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QScrollBar>
#include <QShortcut>
#include <QStatusBar>

// Meant to run once per window: another call would add a second pair of shortcuts and a second
// handler for the same request. The undo key is bound to the strip and its children, so it does
// not fire while a text field elsewhere in the window has the focus.
void TForm1::addGalleryMenu()
{
    auto *undo = new QShortcut(QKeySequence::Undo, ImageEnMView1);
    undo->setContext(Qt::WidgetWithChildrenShortcut);
    connect(undo, &QShortcut::activated, this, &TForm1::undoTrash);
    ImageEnMView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ImageEnMView1, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // Built anew for each request, so the enabled states match the selection and the undo list
        // at that moment.
        QMenu *menu = buildGalleryMenu();
        // The strip is the menu's parent, so without this each closed menu would stay in memory
        // until the strip itself goes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(ImageEnMView1->viewport()->mapToGlobal(at));
    });
    // The menu key opens it from the keyboard; so does Shift+F10, at the current item.
    auto *menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), ImageEnMView1);
    menuKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(menuKey, &QShortcut::activated, this, [this] {
        // Both points are in viewport coordinates, as the handler above maps them from the
        // viewport. With no current item the rectangle is invalid, and the menu opens in the
        // middle of the strip.
        const QRect item = ImageEnMView1->visualRect(ImageEnMView1->currentIndex());
        emit ImageEnMView1->customContextMenuRequested(
            item.isValid() ? item.center() : ImageEnMView1->viewport()->rect().center());
    });
}

void TForm1::addTimelineMenu()
{
    // The day's line offers the film of the event under the pointer.
    DayTimeline->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DayTimeline, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu *menu = buildTimelineMenu(at.x());
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(DayTimeline->mapToGlobal(at));
    });
}

// Goes from the pointer's x to a time of day, from there to the nearest mark, and by the mark's
// row to a file in the strip. The caller shows the menu and sets it to delete itself.
QMenu *TForm1::buildTimelineMenu(int x)
{
    auto *menu = new QMenu(DayTimeline);
    menu->setObjectName(QStringLiteral("TimelineMenu"));
    const int mark = DayTimeline->nearestMark(DayTimeline->secondsAt(x));
    // A negative mark means there is none near; it must not index the list. The row of -1 then
    // leaves the file name empty, which greys out the event entry in addFilmActions.
    const int row = mark < 0 ? -1 : DayTimeline->marks()[mark].row;
    const QString file = row < 0 ? QString() : ImageEnMView1->fileName(row);
    if (timelapse::available())
        addFilmActions(menu, resolvedFolder(PC_DirectoryEdit->text()), file);
    else
        menu->addAction(QStringLiteral("Ereignis als Film"))->setEnabled(false);
    return menu;
}

// The folder and the selected files are captured as they are now, so most entries act on what was
// selected when the menu opened. The conversion is handed the strip itself instead of that list.
QMenu *TForm1::buildGalleryMenu()
{
    auto *menu = new QMenu(ImageEnMView1);
    menu->setObjectName(QStringLiteral("GalleryMenu"));
    QStringList selected;
    for (int row : ImageEnMView1->selectedRows())
        selected << ImageEnMView1->fileName(row);
    if (video::available()) {
        QAction *convert = menu->addAction(QStringLiteral("Auswahl in .mp4 umwandeln"));
        convert->setEnabled(!selectedCameraVideos(ImageEnMView1).isEmpty());
        connect(convert, &QAction::triggered, this, [this] {
            convertSelectedVideos(this, ImageEnMView1, [this] { refillAfterConversion(); });
        });
        menu->addSeparator();
    }
    const QString folder = resolvedFolder(PC_DirectoryEdit->text());
    if (timelapse::available()) {
        // With nothing selected, value(0) gives an empty name: the day film is still offered, the
        // event film is greyed out.
        addFilmActions(menu, folder, selected.value(0));
        menu->addSeparator();
    }
    QAction *open = menu->addAction(QStringLiteral("Ordner öffnen"));
    open->setEnabled(QFileInfo(folder).isDir());
    connect(open, &QAction::triggered, this, [this, folder] {
        m_env.services.shellOpen(QDir::toNativeSeparators(folder), platform::ShowMode::Normal);
    });
    QAction *openWith = menu->addAction(QStringLiteral("Öffnen mit …"));
    openWith->setEnabled(selected.size() == 1);
    connect(openWith, &QAction::triggered, this,
            [this, file = selected.value(0)] { openWithProgram(file); });
    QAction *trash = menu->addAction(QStringLiteral("In den Papierkorb"));
    trash->setEnabled(!selected.isEmpty());
    connect(trash, &QAction::triggered, this, [this, selected] { trashSelected(selected); });
    QAction *undo = menu->addAction(QStringLiteral("Rückgängig"));
    undo->setShortcut(QKeySequence::Undo);
    undo->setEnabled(!m_lastTrashed.isEmpty());
    connect(undo, &QAction::triggered, this, &TForm1::undoTrash);
    return menu;
}

// Shared by the strip's and the timeline's menu. The folder is fixed when the menu is built, while
// the hours, the sensitivity and the cache folder of the day film are read on the click.
void TForm1::addFilmActions(QMenu *menu, const QString &folder, const QString &file)
{
    QAction *day = menu->addAction(QStringLiteral("Tagesfilm …"));
    day->setObjectName(QStringLiteral("DayFilmAction"));
    day->setEnabled(QFileInfo(folder).isDir());
    connect(day, &QAction::triggered, this, [this, folder] {
        askDayFilm(this, folder,
                   timelapse::windowOf(m_chain->state().TimeVon, m_chain->state().TimeBis),
                   Sensitivity_Slider->value(),
                   m_env.cacheDir.isEmpty() ? activity::defaultCacheDir() : m_env.cacheDir);
    });
    const std::optional<timelapse::TimeSpan> event =
        file.isEmpty() ? std::nullopt
                       : eventSpanOf(m_activity->items(), m_activity->events(), file);
    QAction *clip = menu->addAction(QStringLiteral("Ereignis als Film"));
    clip->setObjectName(QStringLiteral("EventFilmAction"));
    clip->setEnabled(event.has_value());
    // The span is copied into the handler, because the local optional is gone by the time the
    // entry is clicked.
    if (event)
        connect(clip, &QAction::triggered, this,
                [this, folder, span = *event] { makeEventFilm(this, folder, span); });
}

// Tries the system's own chooser first. Without one, or when it reports that it was not shown, the
// list from offerPrograms takes over, and that ends in pickProgram when no program is known.
void TForm1::openWithProgram(const QString &file)
{
    if (!m_env.services.chooseProgram) {
        offerPrograms(file);
        return;
    }
    m_env.services.chooseProgram(file, platform::WindowHandle(winId()), this,
                                 [this, file](bool shown) {
                                     if (!shown)
                                         offerPrograms(file);
                                 });
}

void TForm1::offerPrograms(const QString &file)
{
    const QList<desktopapps::App> apps =
        m_env.services.programsFor ? m_env.services.programsFor(file) : QList<desktopapps::App>();
    if (apps.isEmpty()) {
        pickProgram(file);
        return;
    }
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("OpenWithMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const desktopapps::App &app : apps) {
        // The app and the file are captured by value: popup returns at once, so the list and the
        // loop variable are gone before a click.
        connect(menu->addAction(app.name), &QAction::triggered, this, [this, app, file] {
            const QStringList command = desktopapps::execArguments(app.exec, file, app.name);
            // An empty command or an unset service counts as not started. The order matters, as
            // the service is tested before it is called.
            if (command.isEmpty() || !m_env.services.startCommand ||
                !m_env.services.startCommand(command))
                statusBar()->showMessage(
                    QStringLiteral("Programm nicht gestartet: %1").arg(app.name));
        });
    }
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Anderes Programm …")), &QAction::triggered, this,
            [this, file] { pickProgram(file); });
    menu->popup(QCursor::pos());
}

void TForm1::pickProgram(const QString &file)
{
    // Not modal-looped: the choice arrives as a signal. It starts where programs are installed.
    auto *pick = new QFileDialog(this, QStringLiteral("Programm wählen"),
                                 qEnvironmentVariable("ProgramFiles", QStringLiteral("/usr/bin")));
    pick->setObjectName(QStringLiteral("OpenWithDialog"));
    pick->setAttribute(Qt::WA_DeleteOnClose);
    pick->setFileMode(QFileDialog::ExistingFile);
    connect(pick, &QFileDialog::fileSelected, this, [this, file](const QString &program) {
        if (!m_env.services.startProgram(program, file, platform::ShowMode::Normal))
            statusBar()->showMessage(QStringLiteral("Programm nicht gestartet: %1").arg(program));
    });
    pick->open();
}

void TForm1::trashSelected(const QStringList &files)
{
    // Row, scroll position and shown file are read before the strip changes. ViewIndex counts from
    // 1, so with nothing selected a ViewIndex of 5 gives row 4.
    const int row = ImageEnMView1->selectedRows().value(0, m_state.ViewIndex - 1);
    const int scroll = ImageEnMView1->verticalScrollBar()->value();
    const QString shown = ImageEnMView1->fileName(m_state.ViewIndex - 1);
    QStringList kept;
    QList<QPair<QString, QString>> moved;
    for (const QString &file : files) {
        std::string trashedAs;
        // A file can be moved without its place in the trash being known; it then counts as gone
        // but cannot be undone.
        if (!platform::moveToTrash(file.toUtf8().toStdString(), &trashedAs))
            kept << QFileInfo(file).fileName();
        else if (!trashedAs.empty())
            moved.append({file, QString::fromStdString(trashedAs)});
    }
    // Replaced as soon as one file has gone, even if the new list is empty, so undo never brings
    // back an older batch in its place. If every file was kept, the earlier batch can still be
    // undone.
    if (!moved.isEmpty() || kept.size() < files.size())
        m_lastTrashed = moved;
    galleryFolderChanged(); // at once, not only when the watcher tells
    // The item after the shown one takes its place, not the folder's first.
    if (!QFileInfo::exists(shown))
        keepStripPlace({}, row, scroll);
    if (!kept.isEmpty())
        statusBar()->showMessage(QStringLiteral("Nicht in den Papierkorb gelegt: %1")
                                     .arg(kept.join(QStringLiteral(", "))));
    else if (!moved.isEmpty())
        statusBar()->showMessage(QStringLiteral("%1 in den Papierkorb gelegt (Strg+Z: Rückgängig)")
                                     .arg(moved.size() == 1
                                              ? QFileInfo(moved.first().first).fileName()
                                              : QStringLiteral("%1 Dateien").arg(moved.size())));
}

// Takes back the last batch only. The key also works while the menu entry would be greyed out,
// hence the check for an empty list.
void TForm1::undoTrash()
{
    if (m_lastTrashed.isEmpty())
        return;
    const int scroll = ImageEnMView1->verticalScrollBar()->value();
    QStringList kept;
    QString back; // shown again, as it was before it went
    // The list is emptied before the files are restored, so a file that fails here is reported but
    // not tried again by the next undo.
    for (const auto &[file, trashedAs] : std::exchange(m_lastTrashed, {})) {
        if (platform::restoreFromTrash(trashedAs.toUtf8().toStdString(),
                                       file.toUtf8().toStdString()))
            back = back.isEmpty() ? file : back;
        else
            kept << QFileInfo(file).fileName();
    }
    galleryFolderChanged();
    // Selects the first file that came back. The row of -1 allows no substitute: if none came
    // back, only the scroll position is set.
    keepStripPlace(back, -1, scroll);
    if (!kept.isEmpty())
        statusBar()->showMessage(
            QStringLiteral("Nicht zurückgeholt: %1").arg(kept.join(QStringLiteral(", "))));
    else
        statusBar()->clearMessage();
}

// Looks for the file by name and falls back to the row if that is not negative. If neither gives
// an item, selection and ViewIndex stay as they are.
void TForm1::keepStripPlace(const QString &file, int row, int scroll)
{
    int at = -1;
    for (int i = 0; !file.isEmpty() && i < ImageEnMView1->count(); ++i)
        if (ImageEnMView1->fileName(i) == file)
            at = i;
    // The row is held within the strip: after the last of 10 items (row 9) has gone, 9 remain and
    // row 8 is taken. After rows 3 and 4 have gone, row 3 is the former row 5.
    if (at < 0 && row >= 0 && ImageEnMView1->count() > 0)
        at = qBound(0, row, ImageEnMView1->count() - 1);
    if (at >= 0) {
        ImageEnMView1->deselectItem(-1);
        ImageEnMView1->selectItem(at);
        m_state.ViewIndex = at + 1;
    }
    // Set last, so that the old position stands whatever selecting did to the scroll bar; the bar
    // itself limits the value to its range.
    ImageEnMView1->verticalScrollBar()->setValue(scroll);
}
