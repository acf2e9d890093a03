#pragma once

// Pages compared by content in a test: the settings that say how, and a first look that stores
// what the next one compares with.

#include "check/contentcomparison.h"
#include "db/database.h"
#include "settings/instellingen.h"

#include <QList>
#include <QString>

namespace cu::test
{

// Content mode comparing by vergelijk ("bron" or "tekst") while it lives; the settings as they
// were after.
class ComparedBy
{
public:
    explicit ComparedBy(const QString &vergelijk);
    ~ComparedBy();
    ComparedBy(const ComparedBy &) = delete;
    ComparedBy &operator=(const ComparedBy &) = delete;

private:
    settings::CheckMode controle_;
    QString vergelijk_;
};

// Looks at each page once and keeps what was read, as a first run does; false where one failed.
[[nodiscard]] bool lookedAtAndKept(db::Database &db, bool keepContent,
                                   const QList<check::ContentComparison::Page> &pages);

} // namespace cu::test
