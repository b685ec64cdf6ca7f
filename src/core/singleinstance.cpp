#include "singleinstance.h"

#include "platform/traits.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <string>

namespace
{

const QByteArray kShow("show\n");
const QByteArray kShown("ok\n");
constexpr int kRetryMs = 150;
constexpr qint64 kMaxRequest = 64;        // a request is one short line
constexpr qsizetype kMaxSocketPath = 100; // a socket file's path has room for about 107 bytes

} // namespace

SingleInstance::SingleInstance(const QString &settingsPath, QObject *parent)
    : QObject(parent), m_lockPath(settingsPath + QStringLiteral(".lock")),
      m_serverNames(serverNames(settingsPath))
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    m_lock.release();
}

QStringList SingleInstance::serverNames(const QString &settingsPath)
{
    const QFileInfo info(settingsPath);
    QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        folder = info.absolutePath();
    QString file = folder + QLatin1Char('/') + info.fileName();
    QStringList names;
    if (platform::kPathsIgnoreCase)
        file = file.toLower(); // one file, however its path is spelt
    if (platform::kLocalSocketsAreFiles) {
        const QString beside = file + QStringLiteral(".sock");
        if (beside.toUtf8().size() < kMaxSocketPath)
            names << beside;
    }
    const QByteArray hash = QCryptographicHash::hash(file.toUtf8(), QCryptographicHash::Sha256);
    names << QStringLiteral("camviewer-") + QString::fromLatin1(hash.toHex().left(32));
    return names;
}

SingleInstance::Role SingleInstance::start()
{
    // The file's content is only a note for a second start: the running program's id.
    const std::string note = std::to_string(QCoreApplication::applicationPid()) + '\n';
    Role role = Role::First;
    // UTF-8: the file names of Qt 6 on Linux, and what the Windows half widens.
    switch (m_lock.tryLock(m_lockPath.toStdString(), note)) {
    case platform::FileLock::Result::Locked:
        break;
    case platform::FileLock::Result::Held: {
        const QByteArray held = QByteArray::fromStdString(m_lock.holderNote());
        m_runningPid = held.left(held.indexOf('\n')).trimmed().toLongLong();
        return Role::Second;
    }
    case platform::FileLock::Result::Failed:
        role = Role::Unguarded;
        break;
    }
    // A program that answers runs, whatever the lock said (its lock file may have been removed).
    if (otherAnswers()) {
        m_lock.release();
        return Role::Second;
    }
    listen();
    return role;
}

bool SingleInstance::otherAnswers()
{
    for (const QString &name : std::as_const(m_serverNames)) {
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(300))
            return true;
    }
    return false;
}

void SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    for (const QString &name : std::as_const(m_serverNames)) {
        if (m_server->listen(name))
            break;
        // Left behind by a program that ended without closing it; nobody answers on it.
        QLocalServer::removeServer(name);
        if (m_server->listen(name))
            break;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                if (socket->readLine() == kShow) {
                    emit showRequested();
                    socket->write(kShown);
                    socket->flush();
                }
            }
            if (socket->bytesAvailable() > kMaxRequest)
                socket->abort();
        });
    }
}

void SingleInstance::askRunningToShow(int timeoutMs)
{
    m_client = new QLocalSocket(this);
    m_retry = new QTimer(this);
    m_retry->setSingleShot(true);
    m_retry->setInterval(kRetryMs);
    m_deadline = new QTimer(this);
    m_deadline->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &SingleInstance::tryConnect);
    connect(m_deadline, &QTimer::timeout, this, [this] { finish(false); });
    connect(m_client, &QLocalSocket::connected, this, [this] { m_client->write(kShow); });
    connect(m_client, &QLocalSocket::readyRead, this, [this] {
        if (m_client->canReadLine() && m_client->readLine() == kShown)
            finish(true);
    });
    // The next name, or, after the last, all again a little later: the running program may
    // still be starting up.
    connect(m_client, &QLocalSocket::errorOccurred, this, [this] {
        if (m_done || m_retry->isActive())
            return;
        if (++m_nameIndex < m_serverNames.size()) {
            QMetaObject::invokeMethod(this, &SingleInstance::tryConnect, Qt::QueuedConnection);
            return;
        }
        m_nameIndex = 0;
        m_retry->start();
    });
    m_deadline->start(timeoutMs);
    tryConnect();
}

void SingleInstance::tryConnect()
{
    if (m_done)
        return;
    m_client->abort();
    m_client->connectToServer(m_serverNames.at(m_nameIndex));
}

void SingleInstance::finish(bool reached)
{
    if (m_done)
        return;
    m_done = true;
    m_retry->stop();
    m_deadline->stop();
    m_client->abort();
    emit finished(reached);
}
