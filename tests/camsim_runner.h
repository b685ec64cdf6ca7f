#pragma once
// Starts the camera simulator on 127.0.0.1 with an ephemeral port for one test, and fails the
// test when the simulator does not end cleanly (a crash or a sanitizer's report at its
// shutdown would otherwise go unseen).
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QtGlobal>

class CamSimRunner final
{
  public:
    CamSimRunner() = default;
    CamSimRunner(const CamSimRunner &) = delete;
    CamSimRunner &operator=(const CamSimRunner &) = delete;
    ~CamSimRunner()
    {
        const bool told = m_told; // a caller of stop() heard it already
        if (stop() || told)
            return;
        const QByteArray why = "camsim did not end cleanly: " + m_verdict.toLocal8Bit();
        if (QTest::currentTestFunction())
            QTest::qFail(why.constData(), __FILE__, __LINE__);
        else
            qFatal("%s", why.constData()); // a runner that outlives the test functions
    }

    /// Starts camsim with the arguments (plus --port 0 and, unless told otherwise, --quiet) and
    /// reads the port from its first output line; false when it did not come up.
    bool start(const QStringList &arguments)
    {
        m_process.setProgram(QStringLiteral(CAMSIM_EXE));
        QStringList all = arguments + QStringList{QStringLiteral("--port"), QStringLiteral("0")};
        if (m_quiet)
            all << QStringLiteral("--quiet");
        m_process.setArguments(all);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        m_started = true;
        if (!m_process.waitForStarted(10000))
            return false;
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(60000)) // a generated card under the sanitizers
                return false;
        }
        bool ok = false;
        m_port = QString::fromLatin1(m_process.readLine()).trimmed().toInt(&ok);
        return ok && m_port > 0;
    }

    /// Ends camsim, if it still runs, and tells whether it ended cleanly: by the stop request
    /// (or of its own accord) with exit code 0. True when it never started. A caller that hears
    /// false reports it; the destructor then does not report it again.
    bool stop()
    {
        if (!m_started)
            return true;
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
                m_verdict = QStringLiteral("no end within 5 s of the stop request");
            }
        }
        if (!m_verdict.isEmpty()) {
            // judged before
        } else if (m_process.exitStatus() != QProcess::NormalExit) {
            m_verdict = QStringLiteral("crashed (%1)").arg(m_process.errorString());
        } else if (m_process.exitCode() != 0) {
            m_verdict = QStringLiteral("exit code %1").arg(m_process.exitCode());
        }
        m_told = !m_verdict.isEmpty();
        return !m_told;
    }

    /// Without --quiet camsim tells every request on its standard output (set before start()).
    void setQuiet(bool quiet) { m_quiet = quiet; }
    /// What camsim wrote on its standard output after its port, so far.
    QByteArray output() { return m_process.readAllStandardOutput(); }
    /// Why camsim did not end cleanly, once stop() said so; empty otherwise.
    QString verdict() const { return m_verdict; }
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
    bool m_started = false;
    bool m_quiet = true;
    bool m_told = false; // stop() said false to a caller
    QString m_verdict;   // why it did not end cleanly; empty while it did
};
