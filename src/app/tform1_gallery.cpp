// The local gallery, the slideshow and the retention cleanup.
#include "tform1.h"

void TForm1::Show_AdvGlowButtonClick(QObject *) {}
void TForm1::PC_DirectoryEditChange() {}
void TForm1::NoVideos_AdvOfficeCheckBoxClick() {}
void TForm1::ImageEnMView1ImageSelect(int) {}
void TForm1::ImageEnMView1DblClick() {}
void TForm1::BitBtn1Click() {}
void TForm1::Next_AdvGlowButtonClick(QObject *) {}
void TForm1::ImageEnView1Click() {}
void TForm1::Fini_AdvGlowButtonClick(QObject *) {}
void TForm1::Cont_CheckBoxClick() {}
void TForm1::Cont_TimerTimer() {}
void TForm1::Step_SpinEditChange() {}
void TForm1::Step_SpinEditDownClick() {}
void TForm1::ClearAfter_AdvOfficeCheckBoxClick(QObject *) {}
