#pragma once

#include "app/runtime.h"
#include "support/virtualclock.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <functional>

namespace cu::test
{

struct ShownBox {
    QString text;
    QString title;
};

// Records every message box and returns at once; an optional hook runs while the box "is shown".
class RecordingMessageBoxes final : public MessageBoxes
{
public:
    void show(const QString &text, const QString &title) override
    {
        boxes.append({text, title});
        if (onShow)
            onShow(text, title);
    }
    // A question is recorded apart from the boxes and answered from the front of answers; with
    // none left it is answered Yes.
    Answer ask(const QString &text, const QString &title, bool) override
    {
        questions.append({text, title});
        return answers.isEmpty() ? Answer::Yes : answers.takeFirst();
    }
    QList<ShownBox> boxes;
    std::function<void(const QString &, const QString &)> onShow;
    QList<ShownBox> questions;
    QList<Answer> answers;
};

// Records the program end instead of ending the process.
class RecordingProgramEnd final : public ProgramEnd
{
public:
    void end(int status) override
    {
        ++calls;
        lastStatus = status;
    }
    int calls = 0;
    int lastStatus = -1;
};

// Installs a virtual clock, the test pump, recording message boxes and program end, a temporary
// directory that stands in for the executable's directory (executable name "controleerurl"),
// and an empty settings store in it. Restores the production seams when destroyed.
class Sandbox
{
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox &) = delete;
    Sandbox &operator=(const Sandbox &) = delete;

    QString dir() const { return tmp.path(); }
    // A path inside the sandbox directory.
    QString path(const QString &name) const { return tmp.filePath(name); }
    // Creates a fresh database file in the sandbox directory and returns its path.
    QString makeDatabase() const;

    QTemporaryDir tmp;
    VirtualClock clock;
    TestPump pump{clock};
    RecordingMessageBoxes boxes;
    RecordingProgramEnd programEnd;
};

// Sets a file's modification (and access) time, in local time.
[[nodiscard]] bool setFileTime(const QString &path, const QDateTime &mtime);

// Reads the log file of the sandbox's executable and returns its lines without time stamps
// (the text after the TAB), in order.
QStringList logTexts();

} // namespace cu::test
