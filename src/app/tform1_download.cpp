// Downloading the ticked files, the camera-file preview and the automatic daily run.
#include "tform1.h"

void TForm1::Download_AdvGlowButtonClick(QObject *) {}
void TForm1::WebCopy1FileDone(int) {}
void TForm1::WebCopy1CopyCancel() {}
void TForm1::AutoStart_CheckBoxClick(QObject *) {}
void TForm1::AutoStart_TimerTimer() {}
void TForm1::AutoSave_AdvGlowButtonClick(QObject *) {}
void TForm1::Timer2Timer() {}
void TForm1::PreviewStep(QObject *) {}
