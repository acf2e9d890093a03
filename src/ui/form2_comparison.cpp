// The settings dialog's comparison frame: how content mode compares a page without a rule of
// its own, and the lines every page compared by its text ignores.

#include "app/runtime.h"
#include "check/textrule.h"
#include "lang/teksten.h"
#include "settings/instellingen.h"
#include "ui/form1.h"
#include "ui/form2.h"

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>

using namespace Qt::StringLiterals;

namespace cu::ui
{

// Builds the frame with Dutch design texts, which comparisonCaptions() replaces once a language is
// set. Positions are in twips within kComparisonHeight: the lowest label starts at 1620 and is 840
// high, so it ends at 2460 of 2580.
void Form2::makeComparisonFrame(QWidget *client, int top)
{
    comparisonFrame = new QGroupBox(u"Vergelijken"_s, client);
    comparisonFrame->setObjectName(u"comparisonFrame"_s);
    Form1::place(comparisonFrame, 0, top, 5175, kComparisonHeight);
    compareSource = new QRadioButton(u"bron"_s, comparisonFrame);
    compareSource->setObjectName(u"compareSource"_s);
    Form1::place(compareSource, 480, 240, 1815, 375);
    compareText = new QRadioButton(u"tekst"_s, comparisonFrame);
    compareText->setObjectName(u"compareText"_s);
    Form1::place(compareText, 480, 540, 4455, 375);
    ignoreLabel = new QLabel(u"negeer"_s, comparisonFrame);
    ignoreLabel->setObjectName(u"ignoreLabel"_s);
    Form1::place(ignoreLabel, 240, 960, 1455, 255);
    ignoreLines = new QPlainTextEdit(comparisonFrame);
    ignoreLines->setObjectName(u"ignoreLines"_s);
    // Tab moves on to the next control instead of putting a tab character in a pattern.
    ignoreLines->setTabChangesFocus(true);
    Form1::place(ignoreLines, 1800, 960, 2895, 600);
    ignoreLabel->setBuddy(ignoreLines);
    ignoreReason = new QLabel(comparisonFrame);
    ignoreReason->setObjectName(u"ignoreReason"_s);
    QPalette p = ignoreReason->palette();
    p.setColor(QPalette::WindowText, Qt::darkRed);
    ignoreReason->setPalette(p);
    // Shares its top left corner (240, 1620) with comparisonNote, so the two must not be visible
    // together; the textChanged handler swaps them.
    Form1::place(ignoreReason, 240, 1620, 4695, 480);
    ignoreReason->setWordWrap(true);
    comparisonNote = new QLabel(comparisonFrame);
    comparisonNote->setObjectName(u"comparisonNote"_s);
    comparisonNote->setWordWrap(true);
    Form1::place(comparisonNote, 240, 1620, 4695, 840);
    // A pattern that does not compile is refused as it is typed, with the reason.
    connect(ignoreLines, &QPlainTextEdit::textChanged, this, [this] {
        // The same compile step as in saveComparison(), so what is accepted while typing is
        // accepted on saving. It also runs when loadComparison() fills in stored patterns.
        const auto compiled =
            check::IgnoreLines::compile(check::patternLines(ignoreLines->toPlainText()));
        ignoreReason->setText(compiled ? QString() : compiled.error());
        ignoreReason->setVisible(!compiled);
        comparisonNote->setVisible(compiled.has_value());
    });
    // The handler has not run yet, so the starting state is set here: note visible, reason hidden.
    ignoreReason->hide();
}

void Form2::comparisonCaptions(bool english)
{
    // The & marks each choice's Alt letter, R and X in English, O and K in Dutch.
    comparisonFrame->setTitle(english ? u"Comparing content"_s : u"Vergelijken van de inhoud"_s);
    compareSource->setText(english ? u"the sou&rce"_s : u"de br&on"_s);
    compareText->setText(english ? u"the te&xt a reader sees"_s
                                 : u"de te&kst die een lezer ziet"_s);
    ignoreLabel->setText(english ? u"ignore lines"_s : u"negeer regels"_s);
    comparisonNote->setText(
        english ? u"Applies to the check by content, for every page without a rule of its own "
                  "(Management, Comparison…). One regular expression per line."_s
                : u"Geldt bij de controle op inhoud, voor elke pagina zonder eigen regel "
                  "(Beheer, Vergelijking…). Eén reguliere expressie per regel."_s);
}

// Any stored value other than "tekst" checks the source choice, so a later save writes "bron" for
// it.
void Form2::loadComparison()
{
    const settings::Instellingen &s = settings::instellingen();
    (s.vergelijk == u"tekst" ? compareText : compareSource)->setChecked(true);
    ignoreLines->setPlainText(s.negeer);
}

// Compiles before touching the record: on a refusal s is unchanged and the focus goes to the
// patterns for correction.
bool Form2::saveComparison(settings::Instellingen &s)
{
    const auto compiled =
        check::IgnoreLines::compile(check::patternLines(ignoreLines->toPlainText()));
    if (!compiled) {
        messageBoxes().show(compiled.error(), lang::teksten().titel);
        ignoreLines->setFocus(Qt::OtherFocusReason);
        return false;
    }
    s.vergelijk = compareText->isChecked() ? u"tekst"_s : u"bron"_s;
    // Trims only the ends of the whole text: an empty line, "^Date" and another empty line are
    // stored as "^Date".
    s.negeer = ignoreLines->toPlainText().trimmed();
    return true;
}

} // namespace cu::ui
