#pragma once
// A listing page without a view, for the unattended run without a window.
#include "core/crawlchain.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QNetworkAccessManager;
class QNetworkReply;

/// How a page load ended.
struct PageLoad {
    int status = 0; // the HTTP status; 0: no answer
    QString error;  // why the load failed or broke off; empty when the whole page arrived
    bool loaded() const { return error.isEmpty() && status > 0 && status < 400; }
};

/// Fetches listing pages with HTTP GET, sending a URL's user information as Basic auth to
/// that URL only; redirects are not followed. Bounded in size and time like the browser.
class PageFetcher final : public QObject, public ListingPage
{
    Q_OBJECT
  public:
    static constexpr qint64 kMaxPageBytes = 8 * 1024 * 1024;
    static constexpr int kTimeoutMs = 30000; // no byte for this long
    static constexpr int kMaxHistory = 100;

    explicit PageFetcher(QNetworkAccessManager *network, QObject *parent = nullptr);
    ~PageFetcher() override;

    void navigate(const QString &url) override;
    bool goBack() override;
    bool hasDocument() const override { return m_hasDocument; }
    QString documentSource() const override { return m_source; }
    /// How the last load that ended went.
    const PageLoad &lastLoad() const { return m_lastLoad; }

  signals:
    void documentComplete(const QString &url);
    /// The page could not be fetched or broke off (status 0), or the server answered with an
    /// error status; lastLoad() tells why.
    void navigateError(const QString &url, int status);

  private:
    void start(const QString &url, bool addToHistory);
    void onFinished();
    PageLoad loadOf(const QNetworkReply &reply) const;

    QNetworkAccessManager *m_network;
    QNetworkReply *m_reply = nullptr;
    QString m_loading; // with user information
    bool m_addToHistory = false;
    quint64 m_generation = 0;
    QStringList m_history; // loaded pages, the current one last
    QString m_source;
    bool m_hasDocument = false;
    bool m_tooLarge = false; // the running load was stopped at kMaxPageBytes
    PageLoad m_lastLoad;
};
