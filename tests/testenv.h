#pragma once
// Helpers for tests that need no window: the sandbox a started program runs in.
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

namespace testutils
{

/// The environment for the real program started as a child: its per-user key, configuration
/// and data stay in home/ below the sandbox folder.
inline QProcessEnvironment sandboxProcessEnvironment(const QString &root)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QDir dir(root);
    env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("home/.config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("home/.local")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("home/.cache")));
    return env;
}

/// The build folder, where tests leave artifacts such as screenshots.
inline QString buildDir()
{
    return QFileInfo(QStringLiteral(CAMVIEWER_EXE)).absolutePath();
}

} // namespace testutils
