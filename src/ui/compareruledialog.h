#pragma once

#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace cu::db
{
class Database;
}

namespace cu::ui
{

// Beheer, "Vergelijking…": how content mode compares the page at hand. The choice (the
// default, the bytes, the text), the part that matters (a CSS selector) and the lines to ignore
// (patterns), each refused as it is typed with the reason; Tonen shows what the rule as typed
// compares now, read or fetched once, before anything is saved.
class CompareRuleDialog final : public QDialog
{
    Q_OBJECT
public:
    CompareRuleDialog(db::Database &db, qint64 page, QWidget *parent);
    // The Beheer menu item that opens it, in the program's language.
    static QString menuText();

    // The buttons' work, for the buttons and the tests: false when a field is refused or the
    // row could not be stored.
    bool save();
    void show_();
    // Stays open while Tonen reads the page: the wait handles the window's events, and the
    // dialog must outlive it.
    void reject() override;

    QComboBox *wijze = nullptr;
    QLineEdit *deel = nullptr;
    QLabel *deelReason = nullptr;
    QPlainTextEdit *negeer = nullptr;
    QLabel *negeerReason = nullptr;
    QPushButton *showButton = nullptr;
    QPlainTextEdit *shown = nullptr;

private:
    // Checks the part and the patterns as typed; whether both are accepted.
    bool checkFields() const;

    QDialogButtonBox *buttons_ = nullptr;
    bool busy_ = false;
    db::Database &db_;
    qint64 page_;
    QString locatie_;
    QString naam_;
};

} // namespace cu::ui
