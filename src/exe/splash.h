#pragma once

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
    QLabel *Image1 = nullptr;
};

} // namespace cu::app
