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
#include <QMenu>
#include <QStatusBar>

void TForm1::addGalleryMenu()
{
    ImageEnMView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ImageEnMView1, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu *menu = buildGalleryMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(ImageEnMView1->viewport()->mapToGlobal(at));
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

QMenu *TForm1::buildTimelineMenu(int x)
{
    auto *menu = new QMenu(DayTimeline);
    menu->setObjectName(QStringLiteral("TimelineMenu"));
    const int mark = DayTimeline->nearestMark(DayTimeline->secondsAt(x));
    const int row = mark < 0 ? -1 : DayTimeline->marks()[mark].row;
    const QString file = row < 0 ? QString() : ImageEnMView1->fileName(row);
    if (timelapse::available())
        addFilmActions(menu, resolvedFolder(PC_DirectoryEdit->text()), file);
    else
        menu->addAction(QStringLiteral("Ereignis als Film"))->setEnabled(false);
    return menu;
}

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
    connect(trash, &QAction::triggered, this, [this, selected] {
        QStringList kept;
        for (const QString &file : selected)
            if (!platform::moveToTrash(QFile::encodeName(file).toStdString()))
                kept << QFileInfo(file).fileName();
        if (!kept.isEmpty())
            statusBar()->showMessage(QStringLiteral("Nicht in den Papierkorb gelegt: %1")
                                         .arg(kept.join(QStringLiteral(", "))));
        galleryFolderChanged(); // at once, not only when the watcher tells
    });
    return menu;
}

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
    if (event)
        connect(clip, &QAction::triggered, this,
                [this, folder, span = *event] { makeEventFilm(this, folder, span); });
}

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
        connect(menu->addAction(app.name), &QAction::triggered, this, [this, app, file] {
            const QStringList command = desktopapps::execArguments(app.exec, file, app.name);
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
