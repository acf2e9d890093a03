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
    Frame5 = new QGroupBox(u"Frame5"_s, client);
    Frame5->setObjectName(u"Frame5"_s);
    Form1::place(Frame5, 0, top, 5175, kSecurityHeight);
    const auto option = [this](int number, int left, int width) {
        auto *o = new QRadioButton(u"Option%1"_s.arg(number), Frame5);
        o->setObjectName(u"Option%1"_s.arg(number));
        Form1::place(o, left, 240, width, 375);
        return o;
    };
    Option6 = option(6, 480, 1215);
    Option7 = option(7, 1800, 1455);
    Option8 = option(8, 3360, 1215);
    for (int i = 7; i <= 10; ++i) {
        const int row = 660 + 360 * (i - 7);
        Label[i] = new QLabel(u"Label%1"_s.arg(i), Frame5);
        Label[i]->setObjectName(u"Label%1"_s.arg(i));
        // Wider labels than above: "wachtwoordbestand" is the longest caption of the dialog.
        Form1::place(Label[i], 240, row, 1935, 255);
        Text[i] = new QLineEdit(Frame5);
        Text[i]->setObjectName(u"Text%1"_s.arg(i));
        Form1::place(Text[i], 2220, row, i == 8 ? 1215 : 2475, 285);
    }
    Text[8]->setEchoMode(QLineEdit::Password);
    // Browse buttons beside the password file and the CA file, in the frame's right margin.
    for (int i : {9, 10}) {
        auto *browse = new QToolButton(Frame5);
        browse->setObjectName(u"browse%1"_s.arg(i));
        browse->setText(u"..."_s);
        Form1::place(browse, 4740, 660 + 360 * (i - 7), 315, 285);
        QLineEdit *field = Text[i];
        connect(browse, &QToolButton::clicked, this, [this, field] {
            const QString chosen = QFileDialog::getOpenFileName(
                this, lang::uiText(lang::UiText::KiesBestand), field->text(), QString(), nullptr,
                QFileDialog::DontUseNativeDialog);
            if (!chosen.isEmpty())
                field->setText(QDir::toNativeSeparators(chosen));
        });
    }
    Check4 = new QCheckBox(u"Check4"_s, Frame5);
    Check4->setObjectName(u"Check4"_s);
    Form1::place(Check4, 3480, 1035, 1455, 255);
    // Tab in reading order: the password's remove box beside it, each browse button after its
    // field.
    QWidget *order[] = {Text[7],
                        Text[8],
                        Check4,
                        Text[9],
                        findChild<QToolButton *>(u"browse9"_s),
                        Text[10],
                        findChild<QToolButton *>(u"browse10"_s)};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void Form2::securityCaptions(bool english)
{
    using C = lang::DialogCaption;
    const auto caption = [english](C id) { return lang::dialogCaption(id, english); };
    Frame5->setTitle(caption(C::Frame5));
    Option6->setText(caption(C::Option6));
    Option7->setText(caption(C::Option7));
    Option8->setText(caption(C::Option8));
    Label[7]->setText(caption(C::Label7));
    Label[8]->setText(caption(C::Label8));
    Label[9]->setText(caption(C::Label9));
    Label[10]->setText(caption(C::Label10));
    Check4->setText(caption(C::Check4));
}

void Form2::loadSecurity()
{
    const settings::Instellingen &s = settings::instellingen();
    // An unknown value checks none of the three, and a save keeps it.
    if (s.beveiliging == u"geen")
        Option6->setChecked(true);
    else if (s.beveiliging == u"starttls")
        Option7->setChecked(true);
    else if (s.beveiliging == u"tls")
        Option8->setChecked(true);
    Text[7]->setText(s.aanmeldnaam);
    Text[9]->setText(s.wachtwoordbestand);
    Text[10]->setText(s.cabestand);
    for (int i = 7; i <= 10; ++i)
        Text[i]->setCursorPosition(0);
    // The password is never shown back: the field only says whether the store holds one.
    Text[8]->clear();
    if (!s.aanmeldnaam.isEmpty() && s.wachtwoordbestand.isEmpty()) {
        const auto stored =
            mail::credentials::read(mail::credentials::key(s.aanmeldnaam, s.mailserver));
        if (stored && *stored) {
            const bool english = lang::isEnglish(s.taal).value_or(false);
            Text[8]->setPlaceholderText(lang::dialogCaption(lang::DialogCaption::Bewaard, english));
        }
    }
}

void Form2::saveSecurity(settings::Instellingen &s)
{
    if (Option6->isChecked())
        s.beveiliging = u"geen"_s;
    else if (Option7->isChecked())
        s.beveiliging = u"starttls"_s;
    else if (Option8->isChecked())
        s.beveiliging = u"tls"_s;
    s.aanmeldnaam = Text[7]->text();
    s.wachtwoordbestand = Text[9]->text();
    s.cabestand = Text[10]->text();
}

void Form2::storePassword(const settings::Instellingen &s)
{
    // The password goes to the credential store only, under the names just saved.
    const QString key = mail::credentials::key(s.aanmeldnaam, s.mailserver);
    std::expected<void, mail::PasswordError> stored;
    if (Check4->isChecked())
        stored = mail::credentials::remove(key);
    else if (!Text[8]->text().isEmpty())
        stored = mail::credentials::write(key, Text[8]->text());
    Text[8]->clear();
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
