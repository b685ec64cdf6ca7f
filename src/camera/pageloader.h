#pragma once
// Loads the card's listing pages over HTTP, without a view: the one loader behind the window's
// two browsers and the run without a window.
#include "core/listingpage.h"

#include <QByteArray>
#include <QList>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

/// Bounds of one page load; a load that breaks one fails with the reason.
struct ListingLimits {
    qint64 maxPageBytes = 8 * 1024 * 1024; // bytes received, whatever Content-Length says
    int stallTimeoutMs = 30000;            // no byte arrived for this long
    int pageTimeoutMs = 60000;             // the whole load, redirects included
};

/// Fetches pages with HTTP GET. A URL's user information goes as Basic auth to that URL's
/// origin only; redirects are followed within that origin (at most kMaxRedirects), never to
/// another one. Keeps a bounded history for going back.
class PageLoader final : public ListingPage
{
    Q_OBJECT
  public:
    /// Redirects followed per load; one more fails the load.
    static constexpr int kMaxRedirects = 10;
    /// Pages kept for going back; the folder walk would otherwise grow the history without end.
    static constexpr int kMaxHistory = 100;

    /// Fetches through network (not owned; null: the loader makes and owns one).
    explicit PageLoader(QNetworkAccessManager *network = nullptr, QObject *parent = nullptr);
    ~PageLoader() override;

    quint64 navigate(const QString &url) override;
    quint64 goBack() override;
    bool hasDocument() const override { return m_hasDocument; }
    QString documentSource() const override { return m_source; }

    /// Follows a link of the loaded page, with the page's credentials (sent to their origin
    /// only); returns the navigation's id, 0 for a link that leads nowhere.
    quint64 followLink(const QUrl &link);
    /// The loaded page's address, without user information.
    QUrl currentUrl() const { return m_current.url; }
    bool isLoading() const { return m_reply != nullptr; }
    /// The id of the navigation started last; a handler that sees it change knows a new load
    /// began.
    quint64 generation() const { return m_generation; }
    /// How the last load that ended went.
    const PageLoad &lastLoad() const { return m_lastLoad; }
    /// Bounds for the loads started from now on.
    void setLimits(const ListingLimits &limits) { m_limits = limits; }
    ListingLimits limits() const { return m_limits; }

  signals:
    /// The server's answer to a navigation has started to arrive (or the load ended).
    void navigateComplete(const QString &url);

  private:
    // Credentials and the one origin (scheme, host, port) they may be sent to.
    struct Credentials {
        QByteArray authorization; // "Basic ..." or empty
        bool appliesTo(const QUrl &url, const QUrl &origin) const;
    };
    struct Page {
        QUrl url;    // without user information
        QUrl origin; // where the navigation started; redirects stay on it
        Credentials credentials;
    };

    quint64 start(const Page &page, bool addToHistory);
    void sendRequest(const QUrl &url);
    void onMetaData();
    void onReadyRead();
    bool takeArrived();
    void onFinished();
    void fail(PageLoad::End end, int status, const QString &reason, const QByteArray &body = {},
              const QString &contentType = {});
    void finish(PageLoad load);
    void dropReply();

    QNetworkAccessManager *m_network = nullptr;
    QNetworkReply *m_reply = nullptr;
    QByteArray m_body; // what has arrived of the current answer
    ListingLimits m_limits;
    QTimer m_pageTimer; // the whole load's time limit
    Page m_loading;     // the load in progress; url follows redirects
    bool m_addToHistory = false;
    int m_redirects = 0;
    quint64 m_generation = 0; // the id of the load started last
    bool m_pending = false;   // that load has not ended yet
    bool m_navigateReported = false;
    Page m_current;        // the loaded page
    QList<Page> m_history; // loaded pages, the current one last
    QString m_source;
    bool m_hasDocument = false;
    PageLoad m_lastLoad;
};
