// Reading and writing the settings file.
#include "tform1.h"

void TForm1::RW_Ini(bool) {}
