#pragma once

#include <QString>

namespace cu
{

// The main window's list List1 as the check and the mail transport see it.
class ProgressList
{
public:
    virtual ~ProgressList() = default;
    // Appends a line, brings it into view and repaints at once (AddToList).
    virtual void addLine(const QString &line) = 0;
    virtual void setVisible(bool visible) = 0;
};

} // namespace cu
