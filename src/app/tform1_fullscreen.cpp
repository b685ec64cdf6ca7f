// The picture view (and with it the slideshow) on the whole screen: F11 or a double click
// toggle it, Escape leaves it.
#include "tform1.h"

#include "widgets/pictureview.h"

#include <QKeySequence>
#include <QShortcut>

void TForm1::addFullScreenKeys()
{
    // The full-screen view is a window of its own: the key works there as well.
    auto *f11 = new QShortcut(QKeySequence(Qt::Key_F11), this);
    f11->setContext(Qt::ApplicationShortcut);
    connect(f11, &QShortcut::activated, this, &TForm1::togglePictureFullScreen);
    m_leaveFullScreen = new QShortcut(QKeySequence(Qt::Key_Escape), ImageEnView1);
    m_leaveFullScreen->setContext(Qt::WidgetWithChildrenShortcut);
    m_leaveFullScreen->setEnabled(false);
    connect(m_leaveFullScreen, &QShortcut::activated, this, &TForm1::togglePictureFullScreen);
}

bool TForm1::pictureFullScreen() const
{
    return ImageEnView1->isWindow();
}

void TForm1::togglePictureFullScreen()
{
    if (!pictureFullScreen()) {
        if (!ImageEnView1->isVisible())
            return; // nothing shown to enlarge
        m_pictureGeometry = ImageEnView1->geometry();
        ImageEnView1->setWindowFlag(Qt::Window, true);
        ImageEnView1->showFullScreen();
        ImageEnView1->activateWindow();
        ImageEnView1->setFocus();
        m_leaveFullScreen->setEnabled(true);
        return;
    }
    m_leaveFullScreen->setEnabled(false);
    ImageEnView1->setWindowFlag(Qt::Window, false);
    ImageEnView1->setGeometry(m_pictureGeometry);
    ImageEnView1->show();
    activateWindow();
}
