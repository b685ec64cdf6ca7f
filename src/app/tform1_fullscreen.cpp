// The picture view (and with it the slideshow) on the whole screen: F11 or a double click
// toggle it, Escape leaves it; there the arrows, Space and the page keys step.
#include "tform1.h"

#include "controls.h"
#include "media/slideshow.h"
#include "widgets/pictureview.h"
#include "widgets/thumbnailview.h"

#include <QFrame>
#include <QKeySequence>
#include <QShortcut>

void TForm1::addFullScreenKeys()
{
    // The full-screen view is a window of its own: the key works there as well.
    auto *f11 = new QShortcut(QKeySequence(Qt::Key_F11), this);
    f11->setContext(Qt::ApplicationShortcut);
    connect(f11, &QShortcut::activated, this, &TForm1::togglePictureFullScreen);
    const auto onFullScreen = [this](Qt::Key key, auto slot) {
        auto *s = new QShortcut(QKeySequence(key), ImageEnView1);
        s->setContext(Qt::WidgetWithChildrenShortcut);
        s->setEnabled(false);
        connect(s, &QShortcut::activated, this, slot);
        m_fullScreenKeys << s;
    };
    onFullScreen(Qt::Key_Escape, [this] { togglePictureFullScreen(); });
    for (Qt::Key key : {Qt::Key_Right, Qt::Key_Down, Qt::Key_Space, Qt::Key_PageDown})
        onFullScreen(key, [this] { Next_AdvGlowButtonClick(ImageEnView1); });
    for (Qt::Key key : {Qt::Key_Left, Qt::Key_Up, Qt::Key_PageUp})
        onFullScreen(key, [this] { stepBack(); });
}

void TForm1::stepBack()
{
    if (!ImageEnMView1->isVisibleTo(this))
        return; // a camera file's preview has no way back
    const GalleryStep step = galleryStepBack(m_state.ViewIndex, ImageEnMView1->count());
    ImageEnMView1->deselectItem(step.deselect);
    ImageEnMView1->selectItem(step.select);
    ImageEnMView1->scrollItemToTop(step.select);
    m_state.ViewIndex = step.nextViewIndex;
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
        // Only the picture: the folder field and the stepping panel stay with the window.
        m_hiddenOnFullScreen.clear();
        for (QWidget *w :
             {static_cast<QWidget *>(PC_DirectoryEdit), static_cast<QWidget *>(Next_Panel)})
            if (!w->isHidden()) {
                w->hide();
                m_hiddenOnFullScreen << w;
            }
        ImageEnView1->setWindowFlag(Qt::Window, true);
        ImageEnView1->showFullScreen();
        ImageEnView1->activateWindow();
        ImageEnView1->setFocus();
        for (QShortcut *s : m_fullScreenKeys)
            s->setEnabled(true);
        return;
    }
    for (QShortcut *s : m_fullScreenKeys)
        s->setEnabled(false);
    // The state goes with the widget: left set, the next showFullScreen would change nothing
    // and a window manager would get a plain window.
    ImageEnView1->setWindowState(ImageEnView1->windowState() & ~Qt::WindowFullScreen);
    ImageEnView1->setWindowFlag(Qt::Window, false);
    ImageEnView1->setGeometry(m_pictureGeometry);
    for (QWidget *w : std::exchange(m_hiddenOnFullScreen, {}))
        w->show();
    ImageEnView1->show();
    activateWindow();
}
