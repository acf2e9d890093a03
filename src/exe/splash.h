#pragma once

#include <QImage>
#include <QWidget>

class QLabel;

namespace cu::app
{

// The start-up window PLUVEKfrm: red, fixed size, no title bar, the logo stretched over it.
class PLUVEKfrm final : public QWidget
{
    Q_OBJECT
public:
    PLUVEKfrm();
    // The logo, read while the window was being made: set before the window's first paint.
    void showLogo(QImage logo) const;
    QLabel *Image1 = nullptr;
};

} // namespace cu::app
