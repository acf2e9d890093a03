#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

namespace cu::ui
{

class Form1;

// The modal folder picker: a drive list, a directory list and a file list. A click on a file puts
// the directory into the main window's location field. Set up afresh each time it opens.
class frmSchijf final : public QDialog
{
    Q_OBJECT
public:
    explicit frmSchijf(Form1 &form);

    // The drive list's entries: drive letters with their colon on Windows ("c:"), the file-system
    // roots and mount points elsewhere ("/", "/home").
    static QStringList drives();
    // The directory shown by Dir1, in native form; a root keeps its closing separator.
    QString dirPath() const { return dirPath_; }
    // The directory shown, ending in its separator.
    QString closedDirPath() const;
    // Moves Dir1 to the directory and raises its Change.
    void setDirPath(const QString &path);

    void Form_Load();
    void Drive1_Change();
    void Dir1_Change();
    void File1_Click();

    QListWidget *File1 = nullptr;
    QListWidget *Dir1 = nullptr;
    QComboBox *Drive1 = nullptr;
    QLineEdit *txtBestand = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void Dir1_Activated(QListWidgetItem *item);

    Form1 &form_;
    QString dirPath_;
};

} // namespace cu::ui
