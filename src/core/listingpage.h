#pragma once
// A page of the card's listings that can be sent to a URL, and how each of its loads ended.
#include <QByteArray>
#include <QObject>
#include <QString>

/// How one page load ended.
struct PageLoad {
    /// The navigation this load answers (what navigate() or goBack() returned).
    quint64 request = 0;
    /// How far the load came.
    enum class End {
        Loaded,    // the whole answer arrived with a status below 400
        HttpError, // the server answered with a status of 400 or above (the body is its page)
        NoAnswer,  // no answer, broken off, stalled, too slow, too large, or not fetchable
    };
    QString url; // as finally fetched (after redirects), without user information
    End end = End::NoAnswer;
    int status = 0; // the HTTP status; 0 without an answer
    QString reason; // why the load failed, in German; empty when it loaded
    // The answer's bytes (the server's error page for HttpError); for NoAnswer a short page of
    // the loader's own that names the reason.
    QByteArray body;
    QString contentType;
    bool loaded() const { return end == End::Loaded; }
};

/// One page that loads a URL. Every navigation has an id, and ends once by exactly one of
/// loaded(), failed() or abandoned(), each naming that id: a new navigation abandons the one
/// still under way, so a listener always knows which of its requests an answer belongs to.
class ListingPage : public QObject
{
    Q_OBJECT
  public:
    using QObject::QObject;
    ~ListingPage() override = default;
    /// Starts loading a URL (its user information is sent as Basic auth to its origin only);
    /// returns the navigation's id (never 0).
    virtual quint64 navigate(const QString &url) = 0;
    /// Reloads the page before the current one and returns that navigation's id; 0 (and
    /// nothing happens) without one.
    virtual quint64 goBack() = 0;
    virtual bool hasDocument() const = 0;
    /// The loaded page's source, each byte one character.
    virtual QString documentSource() const = 0;

  signals:
    /// The page has loaded; documentSource() holds it.
    void loaded(const PageLoad &load);
    /// The page could not be loaded (an error status, no answer, a limit hit).
    void failed(const PageLoad &load);
    /// A later navigation took the page's place before this one ended (only request is set).
    void abandoned(const PageLoad &load);
};
