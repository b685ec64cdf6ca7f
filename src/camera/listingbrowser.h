#pragma once
// Embedded browser for the camera's directory listings.
#include <QTextBrowser>

class ListingBrowser final : public QTextBrowser {
    Q_OBJECT
public:
    explicit ListingBrowser(QWidget *parent = nullptr);
    /// Starts loading a URL (credentials in its user information go as HTTP Basic auth).
    void navigate(const QString &url);
    /// Goes back one page; returns false when there is no earlier page.
    bool goBack();
    /// The source of the loaded page, each byte one character; empty without a document.
    QString documentSource() const { return m_source; }
    bool hasDocument() const { return m_hasDocument; }

signals:
    void navigateComplete(const QString &url);
    void documentComplete(const QString &url);
    void navigateError(const QString &url, int status);

private:
    QString m_source;
    bool m_hasDocument = false;
};
