#pragma once

#include <QIcon>

namespace cu::ui
{

// The program's icon, the one the desktop's menu and the software centre show, at each size it
// is rendered to: the windows' icon.
QIcon programIcon();

} // namespace cu::ui
