#pragma once
// One running program per settings file: a lock the system holds on a file beside the settings
// file, and a local socket through which a later start asks the running program to come to the
// front.
#include "platform/filelock.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;
class QTimer;

class SingleInstance final : public QObject
{
    Q_OBJECT
  public:
    enum class Role {
        First,     // this program holds the lock and listens for later starts
        Second,    // another program runs with the same settings file
        Unguarded, // no lock could be made (read-only folder): run, but listen all the same
    };

    explicit SingleInstance(const QString &settingsPath, QObject *parent = nullptr);
    ~SingleInstance() override;

    /// Takes the lock and starts listening unless another program answers. The lock lasts as
    /// long as this object or the process: a program that has ended in any way (a crash, a
    /// kill, a power loss) holds none, whatever its lock file still contains.
    Role start();

    /// For a second start: asks the running program to come to the front. Reports finished
    /// (true once the running program has answered, false when it did not within timeoutMs).
    void askRunningToShow(int timeoutMs);

    /// After start() gave Second: the process id the running program wrote in the lock file
    /// (0 when unknown).
    qint64 runningPid() const { return m_runningPid; }

    QString lockPath() const { return m_lockPath; }
    /// The local socket's names for a settings file, the same for every path naming that file,
    /// in the order they are tried: beside the lock where the system allows a socket file of
    /// that path (not on Windows), then one in the system's temporary folder.
    static QStringList serverNames(const QString &settingsPath);

  signals:
    /// A later start asked this program to come to the front.
    void showRequested();
    /// The end of askRunningToShow.
    void finished(bool reached);

  private:
    bool otherAnswers();
    void listen();
    void onNewConnection();
    void tryConnect();
    void finish(bool reached);

    QString m_lockPath;
    QStringList m_serverNames;
    qsizetype m_nameIndex = 0; // the name the client tries now
    platform::FileLock m_lock;
    qint64 m_runningPid = 0;
    QLocalServer *m_server = nullptr;
    QLocalSocket *m_client = nullptr;
    QTimer *m_retry = nullptr;
    QTimer *m_deadline = nullptr;
    bool m_done = false;
};
