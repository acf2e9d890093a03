/*
 * Builds the frameless red start-up window with a label over it, into which the logo is put later.
 */
#include "exe/splash.h"

#include "ui/form1.h"

#include <QLabel>
#include <QPixmap>

#include <utility>

namespace cu::app
{

using ui::tw;

PLUVEKfrm::PLUVEKfrm() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("PLUVEKfrm"));
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(255, 0, 0));
    setPalette(p);
    setAutoFillBackground(true);
    setFixedSize(tw(2370), tw(2265));
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setScaledContents(true);
    // Slightly larger than the window (2400 by 2280 against 2370 by 2265), so the logo runs past
    // its right and bottom edges.
    Image1->setGeometry(0, 0, tw(2400), tw(2280));
}

void PLUVEKfrm::showLogo(QImage logo) const
{
    Image1->setPixmap(QPixmap::fromImage(std::move(logo)));
}

} // namespace cu::app
