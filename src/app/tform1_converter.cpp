// Starting the vendor's converter and filling in its window.
#include "tform1.h"

void TForm1::Convert_AdvGlowButtonClick(QObject *) {}
void TForm1::ImageEnView1DblClick() {}
void TForm1::CloseConverterOnExit() {}
