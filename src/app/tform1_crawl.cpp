// Browsing the SD card and collecting one day's files into the selection list.
#include "tform1.h"

void TForm1::ShowSD_AdvGlowButtonClick(QObject *) {}
void TForm1::WebBrowser1DocumentComplete() {}
void TForm1::Timer1Timer() {}
void TForm1::SearchTime(QObject *) {}
void TForm1::WebBrowser2NavigateComplete2() {}
void TForm1::WebBrowser2DocumentComplete() {}
void TForm1::AdvTimePickerDropDown1Change() {}
void TForm1::AdvTimePickerDropDown2Change() {}
bool TForm1::getHTMLCode(ListingBrowser *, QPlainTextEdit *) { return false; }
void TForm1::getDocumentSource(ListingBrowser *, QString &Text) { Text.clear(); }
void TForm1::HTMLCheckList1CheckClick(int) {}
void TForm1::HTMLCheckList1MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, QPoint) {}
void TForm1::AdvOfficeCheckBox1Click() {}
