#pragma once

#include "app/runtime.h"

namespace cu::ui
{

// Message boxes on QMessageBox: OK button, no icon, the given title (none when empty). A quiet run
// (/S) shows none: the text goes to the log and to stderr.
class QtMessageBoxes final : public MessageBoxes
{
public:
    void show(const QString &text, const QString &title) override;
    Answer ask(const QString &text, const QString &title, bool withCancel) override;
};

} // namespace cu::ui
