#pragma once

// A loaded main window on a real database in a sandbox, for the GUI tests.

#include "db/database.h"
#include "settings/instellingen.h"
#include "support/fixtures.h"
#include "ui/form1.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <memory>

namespace cu::test
{

struct LoadedForm1 {
    Sandbox sandbox;
    QString dbPath = sandbox.makeDatabase();
    std::unique_ptr<ui::Form1> form;

    // Stores the given settings (taal "NL" unless told otherwise) and runs the window's load.
    // The grace period is not started: tests drive the window themselves.
    explicit LoadedForm1(const QString &taal = QStringLiteral("NL"))
    {
        settings::BewaarInstelling(QStringLiteral("applicatie"), QStringLiteral("taal"), taal);
        form = std::make_unique<ui::Form1>();
        form->Form_Load();
        form->show();
        QApplication::setActiveWindow(form.get());
    }

    // Runs a menu item as a click would.
    static void trigger(QAction *action) { action->trigger(); }

    // Types into a field as a user does: focus, select all, type.
    void type(int field, const QString &text)
    {
        QLineEdit *e = form->Text1[field];
        e->setFocus(Qt::TabFocusReason);
        e->selectAll();
        QTest::keyClicks(e, text);
    }
    // Moves the focus out of a field to another control, as Tab or a click does.
    void leave(int field) { form->Text1[field]->clearFocus(); }
};

} // namespace cu::test
