#include "webcopy.h"

WebCopy::WebCopy(QObject *parent) : QObject(parent) {}

void WebCopy::ThreadExecute() {}
