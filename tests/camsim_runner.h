#pragma once
// Starts the camera simulator on 127.0.0.1 with an ephemeral port for one test.
#include <QProcess>
#include <QString>
#include <QStringList>

class CamSimRunner final
{
  public:
    CamSimRunner() = default;
    CamSimRunner(const CamSimRunner &) = delete;
    CamSimRunner &operator=(const CamSimRunner &) = delete;
    ~CamSimRunner() { stop(); }

    /// Starts camsim with the arguments (plus --port 0) and reads the port from its first
    /// output line; false when it did not come up.
    bool start(const QStringList &arguments)
    {
        m_process.setProgram(QStringLiteral(CAMSIM_EXE));
        m_process.setArguments(arguments + QStringList{QStringLiteral("--port"),
                                                       QStringLiteral("0"),
                                                       QStringLiteral("--quiet")});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return false;
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(20000))
                return false;
        }
        bool ok = false;
        m_port = QString::fromLatin1(m_process.readLine()).trimmed().toInt(&ok);
        return ok && m_port > 0;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    int port() const { return m_port; }
    /// "127.0.0.1:PORT", as typed into the address field.
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    /// "http://127.0.0.1:PORT/sd" followed by path.
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1/sd%2").arg(m_port).arg(path);
    }

  private:
    QProcess m_process;
    int m_port = 0;
};
