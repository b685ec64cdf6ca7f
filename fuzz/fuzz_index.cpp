// A page the listing browser fetched: the input's first line is the answer's Content-Type, the
// rest its body. The program tests the page's bytes for a day listing, decodes them for display
// as the browser does, shows them as HTML or text and follows their links.
#include "fuzz_support.h"

#include "core/listing.h"
#include "core/pagedecode.h"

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
    const QByteArray input = fuzz::bytes(data, size);
    const qsizetype eol = input.indexOf('\n');
    const QString contentType = QString::fromLatin1(eol < 0 ? QByteArray() : input.left(eol));
    const QByteArray body = eol < 0 ? input : input.mid(eol + 1);

    // The browser keeps a page's bytes one character each; the chain reads them from there.
    const QString source = QString::fromLatin1(body);
    fuzz::check(source.size() == body.size(), "the source is not one character per byte");
    (void)listing::isDayListing(listing::memoLines(source));

    const QByteArray charset = pagedecode::charsetOf(contentType);
    fuzz::check(!charset.contains('"') && !charset.contains(';'), "a charset with its delimiters");
    const QString text = pagedecode::decodeForDisplay(body, contentType);
    if (charset.isEmpty() && !QStringConverter::encodingForHtml(body))
        fuzz::check(text == source, "a page without a charset is not read as Latin-1");

    QTextDocument document;
    if (!pagedecode::showsAsHtml(contentType)) {
        document.setPlainText(text);
        return 0;
    }
    document.setHtml(text);
    const QUrl page(QStringLiteral("http://user:secret@127.0.0.1:8080/sd/"));
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isAnchor())
                continue;
            const QUrl target = pagedecode::linkTarget(page, QUrl(format.anchorHref()));
            if (target.isEmpty())
                continue;
            fuzz::check(pagedecode::isWebUrl(target), "a followed link that is no web address");
            fuzz::check(target.userInfo().isEmpty(), "a followed link carries the credentials");
        }
    }
    return 0;
}
