// The camera list and the live view.
#include "tform1.h"

void TForm1::LoadCameraList() {}
bool TForm1::SaveCameraList() { return true; }
void TForm1::UserData() {}
void TForm1::Url_viewClickCell(int, int) {}
void TForm1::Url_viewDblClickCell(int, int) {}
void TForm1::Url_viewMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, QPoint) {}
void TForm1::IPURL_AdvEditClick() {}
void TForm1::User_AdvEditClick() {}
void TForm1::PW_AdvEditClick() {}
void TForm1::User_AdvEditExit() {}
void TForm1::PW_AdvEditExit() {}
void TForm1::ShowCam_AdvGlowButtonClick(QObject *) {}
