#pragma once
// Embedded browser for the camera's directory listings.
#include "core/crawlchain.h"

#include <QByteArray>
#include <QList>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

/// Bounds of one page load. A load that breaks one ends in the browser's error page, so that a
/// walk over several pages goes on with the next one.
struct ListingLimits {
    qint64 maxPageBytes = 8 * 1024 * 1024; // bytes received, whatever Content-Length says
    int stallTimeoutMs = 30000;            // no byte arrived for this long
    int pageTimeoutMs = 60000;             // the whole load, redirects included
};

/// Shows HTML listings and follows their links; fetches pages with HTTP GET, sending the
/// credentials of a URL's user information as Basic auth to that URL's origin only.
class ListingBrowser final : public QTextBrowser, public ListingPage
{
    Q_OBJECT
  public:
    /// Without a network manager the browser makes and owns one.
    explicit ListingBrowser(QWidget *parent = nullptr, QNetworkAccessManager *network = nullptr);
    ~ListingBrowser() override;

    /// Fetches through another network manager (not owned) from the next navigation on.
    void setNetworkAccessManager(QNetworkAccessManager *network);

    /// Starts loading a URL; a load still running is dropped without events.
    void navigate(const QString &url) override;
    /// Reloads the page before the current one; false (and nothing happens) without one.
    bool goBack() override;
    /// The source of the loaded page, each byte one character; empty without a document.
    QString documentSource() const override { return m_source; }
    bool hasDocument() const override { return m_hasDocument; }
    /// The loaded page's address, without user information.
    QUrl currentUrl() const { return m_current.url; }
    /// Whether a load is running.
    bool isLoading() const { return m_reply != nullptr; }
    /// Bounds for the loads started from now on.
    void setLimits(const ListingLimits &limits) { m_limits = limits; }
    ListingLimits limits() const { return m_limits; }

    /// Shown above the page of a 401 answer.
    static QString authRejectedText()
    {
        return QStringLiteral("Anmeldung abgelehnt: Benutzername oder Passwort prüfen.");
    }

    /// Redirects followed per load before the redirect answer itself is taken as the page.
    static constexpr int kMaxRedirects = 10;
    /// Pages kept for going back; the folder walk would otherwise grow the history without end.
    static constexpr int kMaxHistory = 100;

  signals:
    /// The server's answer to a navigation has started to arrive (or the load failed).
    void navigateComplete(const QString &url);
    /// The page has loaded; its source is available.
    void documentComplete(const QString &url);
    /// The page could not be fetched (status 0) or the server answered with an error status.
    void navigateError(const QString &url, int status);

  protected:
    QVariant loadResource(int type, const QUrl &name) override;

  private:
    // Credentials and the one origin (scheme, host, port) they may be sent to.
    struct Credentials {
        QByteArray authorization; // "Basic ..." or empty
        QString scheme;
        QString host;
        int port = -1;
        bool appliesTo(const QUrl &url) const;
    };
    struct Page {
        QUrl url; // without user information
        Credentials credentials;
    };

    void start(const Page &page, bool addToHistory);
    void sendRequest(const QUrl &url);
    void onMetaData();
    void onReadyRead();
    bool takeArrived();
    void onFinished();
    void stopPage(const QString &reason);
    void finishLoad(const QByteArray &body, const QString &contentType, int status = 200);
    void dropReply();
    void onAnchorClicked(const QUrl &link);
    void showPage(const QByteArray &body, const QString &contentType, int status);

    QNetworkAccessManager *m_network = nullptr;
    QNetworkReply *m_reply = nullptr;
    QByteArray m_body; // what has arrived of the current answer
    ListingLimits m_limits;
    QTimer m_pageTimer; // the whole load's time limit
    Page m_loading;     // the load in progress; url follows redirects
    bool m_addToHistory = false;
    int m_redirects = 0;
    quint64 m_generation = 0; // counts loads, so that a handler's new load ends the old one
    bool m_navigateReported = false;
    Page m_current;        // the loaded page
    QList<Page> m_history; // loaded pages, the current one last
    QString m_source;
    bool m_hasDocument = false;
};
