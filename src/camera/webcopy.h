#pragma once
// Downloads a queue of files one after another, optionally with a progress dialog.
#include <QObject>
#include <QString>
#include <QVector>

/// One file to fetch.
struct WebCopyItem {
    QString URL;
    QString TargetDir;
    QString TargetFilename; // empty: the last segment of the URL
};

/// The download queue of a WebCopy.
class WebCopyItems final {
public:
    void Clear() { m_items.clear(); }
    WebCopyItem &Add()
    {
        m_items.push_back({});
        return m_items.back();
    }
    int count() const { return int(m_items.size()); }
    const WebCopyItem &at(int i) const { return m_items.at(i); }

private:
    QVector<WebCopyItem> m_items;
};

class WebCopy final : public QObject {
    Q_OBJECT
public:
    explicit WebCopy(QObject *parent = nullptr);
    WebCopyItems Items;
    QString ProxyUserID;
    QString ProxyPassword;
    bool ShowDialog = true;
    /// Starts the run on the next turn of the event loop and returns at once.
    void ThreadExecute();
    bool isRunning() const { return m_running; }

signals:
    void OnFileDone(int idx);
    void OnCopyCancel();
    void runFinished();

private:
    bool m_running = false;
};
