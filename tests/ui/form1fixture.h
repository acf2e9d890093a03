#pragma once

// A loaded main window on a real database in a sandbox, for the GUI tests.

#include "db/database.h"
#include "settings/instellingen.h"
#include "support/fixtures.h"
#include "support/settingsfile.h"
#include "ui/form1.h"
#include "ui/form2.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>

namespace cu::test
{

struct LoadedForm1 {
    Sandbox sandbox;
    QString dbPath = sandbox.makeDatabase();
    std::unique_ptr<ui::Form1> form;

    // Stores the given settings (taal "NL" unless told otherwise; the HTTP directory when a
    // function gives it for this sandbox) and runs the window's load.
    // The grace period is not started: tests drive the window themselves.
    explicit LoadedForm1(const QString &taal = QStringLiteral("NL"),
                         const std::function<QString(const Sandbox &)> &dataPad = {})
    {
        storeSetting(QStringLiteral("taal"), taal);
        if (dataPad)
            storeSetting(QStringLiteral("data"), dataPad(sandbox));
        form = std::make_unique<ui::Form1>();
        form->Form_Load();
        // A load that could not open the database ends the program through a message box.
        if (sandbox.programEnd.calls != 0)
            qFatal("the window's load failed: %s",
                   qPrintable(sandbox.boxes.boxes.isEmpty() ? QString()
                                                            : sandbox.boxes.boxes.last().text));
        form->show();
        QApplication::setActiveWindow(form.get());
    }

    // A control or menu item of the window, by its object name; a missing one ends the test.
    template <typename T> T *control(const QString &name) const
    {
        T *found = form->findChild<T *>(name);
        if (!found)
            qFatal("Form1 has no %s", qPrintable(name));
        return found;
    }

    // The control arrays, indexed as in the window: fields from 0, menu items from 1.
    QLineEdit *Text1(int i) const { return control<QLineEdit>(indexed(u"Text1_", i)); }
    QLabel *Label1(int i) const { return control<QLabel>(indexed(u"Label1_", i)); }
    QPushButton *Command1(int i) const { return control<QPushButton>(indexed(u"Command1_", i)); }
    QAction *appl(int i) const { return control<QAction>(indexed(u"appl", i)); }
    QAction *instel(int i) const { return control<QAction>(indexed(u"instel", i)); }
    QAction *bood(int i) const { return control<QAction>(indexed(u"bood", i)); }
    QAction *support(int i) const { return control<QAction>(indexed(u"support", i)); }
    // The top-level menu entries 1 to 4, and the drop-down menus of 1, 3 and 4.
    QAction *dummy(int i) const
    {
        const QString name = indexed(u"dummy", i);
        if (auto *menu = form->findChild<QMenu *>(name))
            return menu->menuAction();
        return control<QAction>(name);
    }
    QMenu *dummyMenu(int i) const { return control<QMenu>(indexed(u"dummy", i)); }

    QListWidget *List1() const { return control<QListWidget>(QStringLiteral("List1")); }
    QListWidget *List2() const { return control<QListWidget>(QStringLiteral("List2")); }
    QPlainTextEdit *txtBoodschap() const
    {
        return control<QPlainTextEdit>(QStringLiteral("txtBoodschap"));
    }
    QToolButton *SSCommand1() const { return control<QToolButton>(QStringLiteral("SSCommand1")); }
    QGroupBox *Frame1() const { return control<QGroupBox>(QStringLiteral("Frame1")); }
    QRadioButton *Option1() const { return control<QRadioButton>(QStringLiteral("Option1")); }
    QRadioButton *Option2() const { return control<QRadioButton>(QStringLiteral("Option2")); }

    // The settings dialog while it is open.
    ui::Form2 *form2() const { return form->findChild<ui::Form2 *>(); }

    // Clicks a line of List1 as the user does.
    void clickLine(int row) const
    {
        QListWidgetItem *item = List1()->item(row);
        QVERIFY(item);
        List1()->scrollToItem(item);
        QTest::mouseClick(List1()->viewport(), Qt::LeftButton, {},
                          List1()->visualItemRect(item).center());
    }

    // Runs a menu item as a click would.
    static void trigger(QAction *action) { action->trigger(); }

    // Types into a field as a user does: focus, select all, type.
    void type(int field, const QString &text)
    {
        QLineEdit *e = Text1(field);
        e->setFocus(Qt::TabFocusReason);
        e->selectAll();
        QTest::keyClicks(e, text);
    }
    // Moves the focus out of a field to another control, as Tab or a click does.
    void leave(int field) { Text1(field)->clearFocus(); }

private:
    static QString indexed(QStringView prefix, int i)
    {
        return prefix.toString() + QString::number(i);
    }
};

} // namespace cu::test
