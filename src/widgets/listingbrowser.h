#pragma once
// Embedded browser for the camera's directory listings: a view of a page loader.
#include "camera/pageloader.h"

#include <QTextBrowser>

class QNetworkAccessManager;

/// Shows the pages its loader loads and sends link clicks to it. The loader does every fetch,
/// so a walk driven through loader() gets the same pages, redirects and limits with or
/// without this view.
class ListingBrowser final : public QTextBrowser
{
    Q_OBJECT
  public:
    /// Without a network manager the loader makes and owns one.
    explicit ListingBrowser(QWidget *parent = nullptr, QNetworkAccessManager *network = nullptr);
    /// A view of a loader that was made before it (and may have loaded pages already: the
    /// next one shows). The loader keeps its owner.
    ListingBrowser(PageLoader *loader, QWidget *parent);
    ~ListingBrowser() override;

    /// The page behind the view: navigate, go back, read the source and set the limits there.
    PageLoader *loader() const { return m_loader; }

    /// Shown above the page of a 401 answer.
    static QString authRejectedText()
    {
        return QStringLiteral("Anmeldung abgelehnt: Benutzername oder Passwort prüfen.");
    }

  signals:
    /// The server's answer to a navigation has started to arrive (or the load failed).
    void navigateComplete(const QString &url);
    /// The page has loaded or failed and is shown; its source is available.
    void documentComplete(const QString &url);
    /// The page could not be fetched (status 0) or the server answered with an error status;
    /// raised before documentComplete.
    void navigateError(const QString &url, int status);

  protected:
    QVariant loadResource(int type, const QUrl &name) override;

  private:
    // Shows a load that ended and tells it on.
    void showLoad(const PageLoad &load);

    PageLoader *m_loader;
};
