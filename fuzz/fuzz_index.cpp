// The card's root page: the program tests whether it is a day listing, and the browser shows
// it as HTML whose links the user follows.
#include "fuzz_support.h"

#include "core/listing.h"

#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_index";
    static char *argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv); // fonts for the HTML document
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The browser keeps a page's bytes one character each.
    const QString source = QString::fromLatin1(fuzz::bytes(data, size));
    (void)listing::isDayListing(listing::memoLines(source));

    QTextDocument document;
    document.setHtml(source);
    const QUrl page(QStringLiteral("http://127.0.0.1:8080/sd/"));
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isAnchor())
                (void)page.resolved(QUrl(format.anchorHref())).toString();
        }
    }
    return 0;
}
