#include "ui/icon.h"

#include <QDirIterator>

namespace cu::ui
{

QIcon programIcon()
{
    QIcon icon;
    QDirIterator it(QStringLiteral(":/icons"), {QStringLiteral("controleerurl.png")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        icon.addFile(it.next());
    return icon;
}

} // namespace cu::ui
