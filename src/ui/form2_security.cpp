// The settings dialog's security frame: how mail reaches the server and with which password.

#include "app/runtime.h"
#include "lang/teksten.h"
#include "log/log.h"
#include "mail/password.h"
#include "settings/instellingen.h"
#include "ui/form1.h"
#include "ui/form2.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace cu::ui
{

void Form2::makeSecurityFrame(QWidget *client, int top)
{
    // The design texts these controls always had, shown while no language's captions are set.
    securityFrame = new QGroupBox(u"Frame5"_s, client);
    securityFrame->setObjectName(u"securityFrame"_s);
    Form1::place(securityFrame, 0, top, 5175, kSecurityHeight);
    const auto option = [this](int number, const QString &objectName, int left, int width) {
        auto *o = new QRadioButton(u"Option%1"_s.arg(number), securityFrame);
        o->setObjectName(objectName);
        Form1::place(o, left, 240, width, 375);
        return o;
    };
    securityNone = option(6, u"securityNone"_s, 480, 1215);
    securityStartTls = option(7, u"securityStartTls"_s, 1800, 1455);
    securityTls = option(8, u"securityTls"_s, 3360, 1215);
    // One row each, from the top: the label at the left, the field beside it.
    struct Row {
        QLabel *&label;
        QLineEdit *&field;
        QString objectName;
    };
    const Row rows[] = {{userNameLabel, userName, u"userName"_s},
                        {passwordLabel, password, u"password"_s},
                        {passwordFileLabel, passwordFile, u"passwordFile"_s},
                        {caFileLabel, caFile, u"caFile"_s}};
    for (int i = 0; i < 4; ++i) {
        const int row = 660 + 360 * i;
        rows[i].label = new QLabel(u"Label%1"_s.arg(i + 7), securityFrame);
        rows[i].label->setObjectName(rows[i].objectName + u"Label"_s);
        // Wider labels than above: "wachtwoordbestand" is the longest caption of the dialog.
        Form1::place(rows[i].label, 240, row, 1935, 255);
        rows[i].field = new QLineEdit(securityFrame);
        rows[i].field->setObjectName(rows[i].objectName);
        Form1::place(rows[i].field, 2220, row, rows[i].field == password ? 1215 : 2475, 285);
        rows[i].label->setBuddy(rows[i].field);
    }
    password->setEchoMode(QLineEdit::Password);
    // Browse buttons beside the password file and the CA file, in the frame's right margin.
    const auto browseButton = [this](QLineEdit *field, const QString &objectName, int row) {
        auto *browse = new QToolButton(securityFrame);
        browse->setObjectName(objectName);
        browse->setText(u"..."_s);
        Form1::place(browse, 4740, row, 315, 285);
        connect(browse, &QToolButton::clicked, this, [this, field] {
            const QString chosen = QFileDialog::getOpenFileName(
                this, lang::uiText(lang::UiText::KiesBestand), field->text(), QString(), nullptr,
                QFileDialog::DontUseNativeDialog);
            if (!chosen.isEmpty())
                field->setText(QDir::toNativeSeparators(chosen));
        });
        return browse;
    };
    browsePasswordFile = browseButton(passwordFile, u"browsePasswordFile"_s, 660 + 360 * 2);
    browseCaFile = browseButton(caFile, u"browseCaFile"_s, 660 + 360 * 3);
    removePassword = new QCheckBox(u"Check4"_s, securityFrame);
    removePassword->setObjectName(u"removePassword"_s);
    Form1::place(removePassword, 3480, 1035, 1455, 255);
    // Tab in reading order: the password's remove box beside it, each browse button after its
    // field.
    QWidget *order[] = {userName,           password, removePassword, passwordFile,
                        browsePasswordFile, caFile,   browseCaFile};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void Form2::securityCaptions(bool english)
{
    using C = lang::DialogCaption;
    const auto caption = [english](C id) { return lang::dialogCaption(id, english); };
    securityFrame->setTitle(caption(C::SecurityFrame));
    securityNone->setText(caption(C::SecurityNone));
    securityStartTls->setText(caption(C::SecurityStartTls));
    securityTls->setText(caption(C::SecurityTls));
    userNameLabel->setText(caption(C::UserNameLabel));
    passwordLabel->setText(caption(C::PasswordLabel));
    passwordFileLabel->setText(caption(C::PasswordFileLabel));
    caFileLabel->setText(caption(C::CaFileLabel));
    removePassword->setText(caption(C::RemovePassword));
    // The browse buttons draw "..."; they are read as what they browse for.
    const QString browse = lang::uiText(lang::UiText::NaamBladeren);
    browsePasswordFile->setAccessibleName(browse + caption(C::PasswordFileLabel));
    browseCaFile->setAccessibleName(browse + caption(C::CaFileLabel));
}

void Form2::loadSecurity()
{
    const settings::Instellingen &s = settings::instellingen();
    // An unknown value checks none of the three, and a save keeps it.
    if (s.beveiliging == u"geen")
        securityNone->setChecked(true);
    else if (s.beveiliging == u"starttls")
        securityStartTls->setChecked(true);
    else if (s.beveiliging == u"tls")
        securityTls->setChecked(true);
    userName->setText(s.aanmeldnaam);
    passwordFile->setText(s.wachtwoordbestand);
    caFile->setText(s.cabestand);
    for (QLineEdit *field : {userName, password, passwordFile, caFile})
        field->setCursorPosition(0);
    // The password is never shown back: the field only says whether the store holds one.
    password->clear();
    if (!s.aanmeldnaam.isEmpty() && s.wachtwoordbestand.isEmpty()) {
        const auto stored =
            mail::credentials::read(mail::credentials::key(s.aanmeldnaam, s.mailserver));
        if (stored && *stored) {
            const bool english = lang::isEnglish(s.taal).value_or(false);
            password->setPlaceholderText(
                lang::dialogCaption(lang::DialogCaption::Bewaard, english));
        }
    }
}

void Form2::saveSecurity(settings::Instellingen &s)
{
    if (securityNone->isChecked())
        s.beveiliging = u"geen"_s;
    else if (securityStartTls->isChecked())
        s.beveiliging = u"starttls"_s;
    else if (securityTls->isChecked())
        s.beveiliging = u"tls"_s;
    s.aanmeldnaam = userName->text();
    s.wachtwoordbestand = passwordFile->text();
    s.cabestand = caFile->text();
}

void Form2::storePassword(const settings::Instellingen &s)
{
    // The password goes to the credential store only, under the names just saved.
    const QString key = mail::credentials::key(s.aanmeldnaam, s.mailserver);
    std::expected<void, mail::PasswordError> stored;
    if (removePassword->isChecked())
        stored = mail::credentials::remove(key);
    else if (!password->text().isEmpty())
        stored = mail::credentials::write(key, password->text());
    password->clear();
    if (!stored) {
        const bool english = lang::isEnglish(s.taal).value_or(false);
        const QString text =
            lang::dialogCaption(lang::DialogCaption::NietBewaard, english) + stored.error().reason;
        log::SchrijfLog(text);
        messageBoxes().show(text + u"\n\n"_s + lang::uiText(lang::UiText::GeenSleutelbos),
                            lang::teksten().titel);
    }
}

} // namespace cu::ui
