// The folder picker frmSchijf.
#include "ui/folderpicker.h"

#include "lang/teksten.h"
#include "ui/form1.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QStorageInfo>
#include <QStyle>

#include <algorithm>
#include <utility>

namespace cu::ui
{

namespace
{

constexpr Qt::CaseSensitivity kPathCase =
#ifdef Q_OS_WIN
    Qt::CaseInsensitive;
#else
    Qt::CaseSensitive;
#endif

const QString kPattern = QStringLiteral("*.*");

// The client size the control positions are drawn for, in twips.
constexpr int kDesignWidth = 3015;
constexpr int kDesignHeight = 2685;

// The directory a drive entry stands for, in Qt's form.
QString driveRoot(const QString &drive)
{
#ifdef Q_OS_WIN
    return drive + QLatin1Char('/');
#else
    return drive;
#endif
}

// Whether the path (Qt form, cleaned) lies on or under the root.
bool isUnder(const QString &path, const QString &root)
{
    if (path.compare(root, kPathCase) == 0)
        return true;
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return path.startsWith(prefix, kPathCase);
}

// The directory to open in: the one asked for if it exists, else its nearest existing parent,
// else the user's home (a relative, unknown or unreachable path).
QString startDirectory(const QString &wanted)
{
    QString path = QDir::cleanPath(QDir::fromNativeSeparators(wanted));
    if (!wanted.isEmpty() && QDir::isAbsolutePath(path)) {
        while (true) {
            if (QFileInfo(path).isDir())
                return path;
            const QString parent = QFileInfo(path).path();
            if (parent == path || parent.isEmpty())
                break;
            path = parent;
        }
    }
    return QDir::homePath();
}

} // namespace

QStringList frmSchijf::drives()
{
    QStringList list;
#ifdef Q_OS_WIN
    for (const QFileInfo &drive : QDir::drives())
        list.append(drive.absolutePath().left(2).toLower());
#else
    list.append(QStringLiteral("/"));
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid() && volume.isReady())
            list.append(volume.rootPath());
    }
#endif
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

frmSchijf::frmSchijf(Form1 &form) : QDialog(&form), form_(form)
{
    setObjectName(QStringLiteral("frmSchijf"));
    setModal(true);
    setFont(designFont());

    File1 = new QListWidget(this);
    File1->setObjectName(QStringLiteral("File1"));
    Dir1 = new QListWidget(this);
    Dir1->setObjectName(QStringLiteral("Dir1"));
    Drive1 = new QComboBox(this);
    Drive1->setObjectName(QStringLiteral("Drive1"));
    txtBestand = new QLineEdit(QStringLiteral("Text1"), this);
    txtBestand->setObjectName(QStringLiteral("txtBestand"));
    using lang::UiText;
    for (const auto &[control, name] : {std::pair<QWidget *, UiText>{File1, UiText::NaamBestanden},
                                        {Dir1, UiText::NaamMappen},
                                        {Drive1, UiText::NaamStations},
                                        {txtBestand, UiText::NaamPad}})
        control->setAccessibleName(lang::uiText(name));
    // The client area holds the controls with the design margin around them.
    resize(tw(kDesignWidth), tw(kDesignHeight));

    Drive1->addItems(drives());
    connect(Drive1, &QComboBox::currentIndexChanged, this, [this] { Drive1_Change(); });
    connect(Dir1, &QListWidget::itemActivated, this, &frmSchijf::Dir1_Activated);
    connect(File1, &QListWidget::itemClicked, this, [this] { File1_Click(); });
    connect(File1, &QListWidget::itemActivated, this, [this] { File1_Click(); });

    Form_Load();
}

void frmSchijf::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // At the design size the controls stand where they were drawn; a larger window gives the
    // lists the room (half the extra width to each list).
    const int dx = qMax(0, width() - tw(kDesignWidth));
    const int dy = qMax(0, height() - tw(kDesignHeight));
    File1->setGeometry(tw(120), tw(120), tw(1215) + dx / 2, tw(2010) + dy);
    Dir1->setGeometry(tw(1440) + dx / 2, tw(120), tw(1455) + dx - dx / 2, tw(1605) + dy);
    Drive1->setGeometry(tw(1440) + dx / 2, tw(1800) + dy, tw(1455) + dx - dx / 2, tw(315));
    txtBestand->setGeometry(tw(120), tw(2280) + dy, tw(2775) + dx, tw(285));
}

void frmSchijf::Form_Load()
{
    setWindowTitle(form_.frmSchijfCaption);

    // Half the design left position to the left of the main window, at the design top; kept on
    // the screen.
    int left = form_.frameGeometry().left() - tw(1860) / 2;
    const int top = tw(1470);
    if (const QScreen *screen = form_.screen())
        left = qMax(left, screen->availableGeometry().left());
    move(left, top);

    const QString start = startDirectory(form_.txtDataPad);
    int drive = -1;
    int longest = -1;
    for (int i = 0; i < Drive1->count(); ++i) {
        const QString root = driveRoot(Drive1->itemText(i));
        if (isUnder(start, root) && root.size() > longest) {
            drive = i;
            longest = int(root.size());
        }
    }
    if (drive >= 0)
        Drive1->setCurrentIndex(drive);
    setDirPath(start);
}

void frmSchijf::Drive1_Change()
{
    if (Drive1->currentIndex() >= 0)
        setDirPath(driveRoot(Drive1->currentText()));
}

void frmSchijf::setDirPath(const QString &path)
{
    const QString cleaned = QDir::cleanPath(QDir::fromNativeSeparators(path));
    if (!QFileInfo(cleaned).isDir())
        return;
    dirPath_ = QDir::toNativeSeparators(QFileInfo(cleaned).absoluteFilePath());
    if (QDir(cleaned).isRoot() && !dirPath_.endsWith(QDir::separator()))
        dirPath_ += QDir::separator();

    // The list shows the chain from the root down to the directory, then its subdirectories.
    Dir1->clear();
    QStringList chain;
    for (QDir d(cleaned);;) {
        chain.prepend(d.absolutePath());
        if (d.isRoot() || !d.cdUp())
            break;
    }
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
    auto add = [this](const QIcon &icon, const QString &dir, int depth, bool root) {
        const QString name = root ? QDir::toNativeSeparators(dir) : QFileInfo(dir).fileName();
        auto *item = new QListWidgetItem(icon, QString(depth * 2, QLatin1Char(' ')) + name, Dir1);
        item->setData(Qt::UserRole, dir);
        item->setToolTip(QDir::toNativeSeparators(dir));
        return item;
    };
    for (int i = 0; i < chain.size(); ++i)
        Dir1->setCurrentItem(add(open, chain[i], i, i == 0));
    const QDir current(cleaned);
    for (const QString &sub :
         current.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase))
        add(closed, current.filePath(sub), int(chain.size()), false);

    Dir1_Change();
}

void frmSchijf::Dir1_Activated(QListWidgetItem *item)
{
    setDirPath(item->data(Qt::UserRole).toString());
}

void frmSchijf::Dir1_Change()
{
    File1->clear();
    File1->addItems(QDir(QDir::fromNativeSeparators(dirPath_))
                        .entryList(QDir::Files, QDir::Name | QDir::IgnoreCase));
    txtBestand->setText(closedDirPath() + kPattern);
}

QString frmSchijf::closedDirPath() const
{
    // A root already ends in its separator.
    return dirPath_.endsWith(QDir::separator()) ? dirPath_ : dirPath_ + QDir::separator();
}

void frmSchijf::File1_Click()
{
    txtBestand->setText(dirPath_);
    // The file picked is the page: its name too, so the location is never checked half-filled.
    if (const QListWidgetItem *file = File1->currentItem())
        form_.Text1[0]->setText(file->text());
    // With its separator: the page's path is the location and the name run together, and a page
    // being changed gets none on leaving the field.
    form_.Text1[1]->setText(closedDirPath());
    // The main window then takes the focus back to the location field.
    accept();
}

} // namespace cu::ui
