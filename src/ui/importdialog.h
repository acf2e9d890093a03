#pragma once

#include "import/bulkimport.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace cu::db
{
class Database;
}

namespace cu::ui
{

// Beheer, "Map toevoegen…": many pages at once from a folder, a sitemap or a CSV table. Bekijken
// lists what would be added, updated, skipped and refused, with a count, and stores nothing;
// Toevoegen stores what was shown, in one transaction, each page added with the addresses given.
class ImportDialog final : public QDialog
{
    Q_OBJECT
public:
    ImportDialog(db::Database &db, QWidget *parent);

    // The buttons' work, for the buttons and the tests.
    void preview();
    void store();
    // Not while a sitemap is being fetched: the window's events run then, this dialog's work
    // among them.
    void reject() override;

    QLineEdit *source = nullptr;
    QPushButton *browse = nullptr;
    QCheckBox *subfolders = nullptr;
    QComboBox *taal = nullptr;
    QLineEdit *addresses = nullptr;
    QPushButton *previewButton = nullptr;
    QTreeWidget *list = nullptr;
    QLabel *count = nullptr;
    QPushButton *addButton = nullptr;
    QPushButton *closeButton = nullptr;

private:
    import::Options options() const;
    // What was shown is no longer what the fields say.
    void forget();
    void busy(bool on);

    db::Database &db_;
    bool english_ = false;
    bool busy_ = false;
    // The source as read for the list shown, and the options it was planned with.
    std::optional<import::Reading> reading_;
    import::Options planned_;
};

} // namespace cu::ui
