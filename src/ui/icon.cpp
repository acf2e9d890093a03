/*
 * Finds the icon's pictures in the program's resources, reads them on a separate thread and builds
 * a QIcon from those that could be read. take() joins the reading thread before handing over the
 * list.
 */
#include "ui/icon.h"

#include <QDirIterator>
#include <QPixmap>

#include <utility>

namespace cu::ui
{

QStringList programIconFiles()
{
    QStringList files;
    QDirIterator it(QStringLiteral(":/icons"), {QStringLiteral("controleerurl.png")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    return files;
}

QIcon programIcon(const QList<QImage> &pictures)
{
    QIcon icon;
    for (const QImage &picture : pictures)
        if (!picture.isNull())
            icon.addPixmap(QPixmap::fromImage(picture));
    return icon;
}

QIcon programIcon()
{
    return programIcon(PicturesAhead(programIconFiles()).take());
}

// The thread starts while reader_ is initialised and fills pictures_, so pictures_ must stay
// declared before it: built first, destroyed after the join.
PicturesAhead::PicturesAhead(QStringList files)
    : reader_([this, files = std::move(files)] {
          for (const QString &file : files) {
              QImage picture(file);
              // In the form a pixmap keeps it in, so that making the pixmap converts nothing.
              if (picture.format() == QImage::Format_ARGB32)
                  picture.convertTo(QImage::Format_ARGB32_Premultiplied);
              pictures_.append(std::move(picture));
          }
      })
{
}

QList<QImage> PicturesAhead::take()
{
    // A second call finds nothing to join and returns an empty list.
    if (reader_.joinable())
        reader_.join();
    return std::exchange(pictures_, {});
}

} // namespace cu::ui
