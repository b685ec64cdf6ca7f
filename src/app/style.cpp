#include "style.h"

#include <QApplication>
#include <QFile>
#include <QStyleFactory>

static void initStyleResources()
{
    Q_INIT_RESOURCE(styles);
}

bool applyAmethystKamri(QApplication &app, QString *error)
{
    initStyleResources(); // the sheet lives in a static library
    return applyStyleSheet(app, QStringLiteral(":/styles/amethyst-kamri.qss"), error);
}

bool applyStyleSheet(QApplication &app, const QString &path, QString *error)
{
    QFile sheet(path);
    if (!sheet.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error)
            *error =
                QStringLiteral("Stil \"Amethyst Kamri\" nicht ladbar: %1").arg(sheet.errorString());
        return false;
    }
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        app.setStyle(fusion);
    app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
    app.setProperty("styleName", QStringLiteral("Amethyst Kamri"));
    return true;
}
