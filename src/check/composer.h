#pragma once

#include "check/pagechange.h"
#include "db/stores.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace cu::check
{

// One warning to one address, as it goes out.
struct Warning {
    QString mailnaam;
    QString onderwerp;
    QString tekst;
    qint64 applicatie = 0; // the page it warns of (the first of them)
    qint64 queueId = 0;    // its entry in the queue, 0 for none
};

// Turns the changed pages of a run into warnings. The dispatch hands it each changed page as
// the walk meets it, and sends (and with the queue on, queues) what it returns at once; a
// composer that gathers pages returns none for them then, and the rest once the walk is over.
class WarningComposer
{
public:
    virtual ~WarningComposer() = default;
    // The stored texts may have changed since they were last read (a new run, or after a wait).
    virtual void textsMayHaveChanged() = 0;
    // The warnings of a changed page that go out now.
    virtual std::vector<Warning> compose(const ChangedPage &page) = 0;
    // After the walk: the warnings of the pages gathered.
    virtual std::vector<Warning> gathered() = 0;
};

// One warning per changed page and recipient row: the page language's message, the page's
// address, the change when it is shown, the signature and the footer.
class PagePerMailComposer final : public WarningComposer
{
public:
    explicit PagePerMailComposer(db::Database &db);

    void textsMayHaveChanged() override;
    std::vector<Warning> compose(const ChangedPage &page) override;
    std::vector<Warning> gathered() override { return {}; }

    // Loads bericht and ondertekening for a page language; a missing key keeps the text.
    void HaalBoodschapOp(const QString &paginaTaal);

    // The texts of the language last loaded; they carry over from one changed page to the next.
    QString bericht;
    QString ondertekening;
    QString voettekst;

private:
    // The stored texts of each language looked up since they may last have changed; none where
    // a key has no row.
    struct Teksten {
        std::optional<QString> bericht;
        std::optional<QString> ondertekening;
    };
    std::map<QString, Teksten> teksten_;
    db::TextStore texts_;
};

} // namespace cu::check
