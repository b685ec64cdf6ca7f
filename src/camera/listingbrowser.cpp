#include "listingbrowser.h"

ListingBrowser::ListingBrowser(QWidget *parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
}

void ListingBrowser::navigate(const QString &) {}

bool ListingBrowser::goBack() { return false; }
