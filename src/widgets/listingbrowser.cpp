#include "listingbrowser.h"

#include "core/pagedecode.h"

#include <QTextCursor>

ListingBrowser::ListingBrowser(QWidget *parent, QNetworkAccessManager *network)
    : ListingBrowser(new PageLoader(network), parent)
{
    m_loader->setParent(this);
}

ListingBrowser::ListingBrowser(PageLoader *loader, QWidget *parent)
    : QTextBrowser(parent), m_loader(loader)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, m_loader,
            [this](const QUrl &link) { m_loader->followLink(link); });
    connect(m_loader, &PageLoader::navigateComplete, this, &ListingBrowser::navigateComplete);
    connect(m_loader, &ListingPage::loaded, this, &ListingBrowser::showLoad);
    connect(m_loader, &ListingPage::failed, this, &ListingBrowser::showLoad);
}

ListingBrowser::~ListingBrowser() = default;

QVariant ListingBrowser::loadResource(int, const QUrl &)
{
    // Listings are shown as text: no images or style sheets, and never a local file.
    return {};
}

void ListingBrowser::showLoad(const PageLoad &load)
{
    const QString text = pagedecode::decodeForDisplay(load.body, load.contentType);
    if (pagedecode::showsAsHtml(load.contentType))
        setHtml(text);
    else
        setPlainText(text);
    if (load.status == 401) {
        // Shown only: the page source stays the camera's.
        QTextCursor cursor(document());
        cursor.insertBlock();
        cursor.movePosition(QTextCursor::Start);
        cursor.insertHtml(QStringLiteral("<p style=\"color:#b00000; font-weight:bold\">%1</p>")
                              .arg(authRejectedText().toHtmlEscaped()));
    }
    // Handlers of these signals may start the next load; the loader drops the old one then.
    const quint64 generation = m_loader->generation();
    const QString url = load.url; // the loader's value changes with a new load
    if (!load.loaded()) {
        emit navigateError(url, load.end == PageLoad::End::HttpError ? load.status : 0);
        if (generation != m_loader->generation())
            return; // the handler started another load
    }
    emit documentComplete(url);
}
