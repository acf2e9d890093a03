#pragma once

#include <QIcon>
#include <QImage>
#include <QList>
#include <QStringList>

#include <thread>

namespace cu::ui
{

// The files of the program's icon, the one the desktop's menu and the software centre show: one
// picture for each size it is rendered to.
QStringList programIconFiles();
// The windows' icon, made of those pictures (as read from programIconFiles()). The pictures may
// be read on any thread; the icon is made on the window system's.
QIcon programIcon(const QList<QImage> &pictures);
QIcon programIcon();

// Pictures read on a thread of their own: a QImage may be read anywhere, only a pixmap needs the
// window system's thread. The start has the splash's and the icon's pictures read (some 3 ms,
// most of it finding the image formats' plugins) while it makes and shows the splash's window.
class PicturesAhead
{
public:
    explicit PicturesAhead(QStringList files);
    PicturesAhead(const PicturesAhead &) = delete;
    PicturesAhead &operator=(const PicturesAhead &) = delete;
    // Waits until all are read: one image for each file, in their order; a file that could not
    // be read gives a null image.
    QList<QImage> take();

private:
    QList<QImage> pictures_;
    std::jthread reader_;
};

} // namespace cu::ui
