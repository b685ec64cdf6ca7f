#pragma once
// A TCP socket with no network below it, for the download's HTTP client: whoever makes one (a
// test, the client's fuzz target) plays the server in heard(), and answers with deliver(),
// bytes left in the system, and remoteClose().
#include <QByteArray>
#include <QTcpSocket>

#include <cstring>
#include <utility>

class FakeTcpSocket : public QTcpSocket
{
  public:
    explicit FakeTcpSocket(QObject *parent) : QTcpSocket(parent) {}

    void connectToHost(const QString &, quint16, OpenMode mode, NetworkLayerProtocol) override
    {
        setOpenMode(mode | QIODevice::Unbuffered);
        setSocketState(QAbstractSocket::ConnectedState);
        later([this] { emit connected(); });
    }
    void disconnectFromHost() override { shutDown(); }
    void close() override
    {
        shutDown();
        QIODevice::close();
    }
    qint64 bytesAvailable() const override { return m_inbox.size() + QIODevice::bytesAvailable(); }
    // What reached the system but not the socket yet, taken without waiting.
    bool waitForReadyRead(int) override
    {
        if (m_closeInSystem)
            remoteClose(std::exchange(m_system, QByteArray()));
        if (m_closed || m_system.isEmpty())
            return false;
        m_inbox += std::exchange(m_system, QByteArray());
        emit readyRead();
        return true;
    }
    bool isSequential() const override { return true; }
    /// Whether either side has closed the connection.
    bool isClosed() const { return m_closed; }

  protected:
    /// The client wrote these bytes: what the played server hears.
    virtual void heard(const char *data, qint64 size) = 0;

    /// Runs f on the socket's thread once the client is back in its loop.
    template <typename F> void later(F f)
    {
        QMetaObject::invokeMethod(this, f, Qt::QueuedConnection);
    }

    /// Bytes reach the client now.
    void deliver(const QByteArray &bytes)
    {
        if (m_closed || bytes.isEmpty())
            return;
        m_inbox += bytes;
        emit readyRead();
    }

    // The server goes away: the bytes still unread stay readable, like the system's buffer.
    void remoteClose(const QByteArray &unread)
    {
        if (m_closed)
            return;
        m_inbox += unread;
        m_closed = true;
        setSocketState(QAbstractSocket::UnconnectedState);
        setErrorString(QStringLiteral("The remote host closed the connection"));
        emit errorOccurred(QAbstractSocket::RemoteHostClosedError);
        emit disconnected();
    }

    qint64 readData(char *data, qint64 max) override
    {
        const qint64 n = qMin<qint64>(max, m_inbox.size());
        std::memcpy(data, m_inbox.constData(), size_t(n));
        m_inbox.remove(0, n);
        return n;
    }
    qint64 writeData(const char *data, qint64 size) override
    {
        heard(data, size);
        return size;
    }

    QByteArray m_system;          // arrived, not yet read by the socket: found when it looks
    bool m_closeInSystem = false; // the server's close is there too

  private:
    void shutDown()
    {
        m_closed = true;
        setSocketState(QAbstractSocket::UnconnectedState);
    }

    QByteArray m_inbox;
    bool m_closed = false;
};
