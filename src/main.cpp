// Program start: application, visual style, main window, event loop.
#include "app/style.h"
#include "app/tform1.h"
#include "video/commandline.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    if (const auto done = runCommandLine(argc, argv))
        return *done;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("camviewer"));
    QString styleError;
    if (!applyAmethystKamri(app, &styleError))
        QTextStream(stderr) << styleError << Qt::endl;
    TForm1 form(AppEnv::forExecutable(QCoreApplication::applicationFilePath()));
    form.show();
    return app.exec();
}
