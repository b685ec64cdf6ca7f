#pragma once
// Where the program keeps its files and which services it talks to: shared by the window and
// the command-line modes.
#include "converter/formfill.h"
#include "core/liveview.h"
#include "core/services.h"

#include <QString>

class QNetworkAccessManager;

/// Where the program keeps its files and which services it talks to.
struct AppEnv {
    QString exeDir;         // the program's folder (vendor programs are looked up here)
    QString settingsPath;   // camviewer.ini
    QString cameraListPath; // UrlData.dat
    /// The files beside a read-only program, read while the user's own are not there yet.
    QString settingsBesideProgram;
    QString cameraListBesideProgram;
    /// The default of the save and gallery folders: the program's folder when it can take the
    /// files, else "CamViewer" in the user's pictures (made by the first download).
    QString folderDefault;
    QString dataDir;    // writable folder for the preview files
    QString runLogPath; // the download run log; empty: in the per-user data folder
    QString runtimeDir; // private folder for the live-view page (empty: the user's runtime folder)
    int liveViewPageLifetimeMs = liveview::kPageLifetimeMs;
    Services services = Services::real();
    /// The window operations of the converter's form filling.
    converter::WindowOps windowOps;
    /// The one network manager of both listing browsers; not owned, it outlives the window.
    /// Null: the window makes one. Files (download and preview) come over the download's own
    /// HTTP client, which keeps its connections to the camera on a thread of its own.
    QNetworkAccessManager *network = nullptr;
    /// Where the activity scores are kept; empty: the per-user cache folder.
    QString cacheDir;

    /// The files beside the executable when its folder is writable, else in the per-user
    /// configuration folder.
    static AppEnv forExecutable(const QString &exePath);

    /// The settings file to read: the user's own, else the one beside the program.
    QString settingsToRead() const;
    /// The camera list to read: the user's own, else the one beside the program.
    QString cameraListToRead() const;
    /// folderDefault, or the program's folder when none is set.
    QString defaultFolder() const { return folderDefault.isEmpty() ? exeDir : folderDefault; }
};
