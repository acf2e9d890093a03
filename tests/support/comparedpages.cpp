/*
 * Puts the shared settings into content comparison for a scope, and stores the state of given
 * pages for a later comparison.
 */
#include "support/comparedpages.h"

namespace cu::test
{

ComparedBy::ComparedBy(const QString &vergelijk)
    : controle_(settings::instellingen().controle), vergelijk_(settings::instellingen().vergelijk)
{
    // The old values were copied in the initialiser list, before these lines overwrite them.
    settings::instellingen().controle = settings::CheckMode::ByContent;
    settings::instellingen().vergelijk = vergelijk;
}

ComparedBy::~ComparedBy()
{
    settings::instellingen().controle = controle_;
    settings::instellingen().vergelijk = vergelijk_;
}

bool lookedAtAndKept(db::Database &db, bool keepContent,
                     const QList<check::ContentComparison::Page> &pages)
{
    check::ContentComparison first(db, keepContent);
    for (const auto &p : pages) {
        // The first failure ends the loop, so later pages stay unread.
        if (!first.look(p.id, p.path) || !first.keep())
            return false;
    }
    return true;
}

} // namespace cu::test
