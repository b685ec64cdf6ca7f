// The gallery strip's context menu: conversion, the folder in the file manager, another
// program for a file, and the waste basket.
#include "platform/shell.h"
#include "tform1.h"

#include "controls.h"
#include "core/desktopapps.h"
#include "video/convert.h"
#include "videoconvert.h"
#include "widgets/thumbnailview.h"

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
