#include "check/composer.h"

#include "app/maker.h"
#include "db/schema.h"
#include "lang/teksten.h"

#include <utility>

namespace cu::check
{

using namespace Qt::StringLiterals;

namespace
{
const QString kCrLf = u"\r\n"_s;
}

PagePerMailComposer::PagePerMailComposer(db::Database &db) : texts_(db)
{
}

void PagePerMailComposer::textsMayHaveChanged()
{
    teksten_.clear();
}

void PagePerMailComposer::HaalBoodschapOp(const QString &paginaTaal)
{
    const QString taal = paginaTaal.toUpper();
    auto gevonden = teksten_.find(taal);
    if (gevonden == teksten_.end()) {
        Teksten t;
        for (auto [nummer, tekst] :
             {std::pair{u"1"_s, &t.bericht}, std::pair{u"2"_s, &t.ondertekening}}) {
            auto opgeslagen = texts_.text(taal + nummer);
            if (!opgeslagen) {
                logDatabaseError(QLatin1String(db::schema::Texts::table), opgeslagen.error());
                return;
            }
            *tekst = std::move(*opgeslagen);
        }
        gevonden = teksten_.emplace(taal, std::move(t)).first;
    }
    if (gevonden->second.bericht)
        bericht = *gevonden->second.bericht;
    if (gevonden->second.ondertekening)
        ondertekening = *gevonden->second.ondertekening;
}

std::vector<Warning> PagePerMailComposer::compose(const ChangedPage &page)
{
    HaalBoodschapOp(page.language);
    voettekst = kCrLf + u"----->"_s + QString::fromUtf8(kMakerCredit) + kCrLf +
                QString::fromUtf8(kMakerHomePage);
    const QString getoond =
        page.change.isEmpty() ? QString() : page.change.join(kCrLf) + kCrLf + kCrLf;
    const QString body =
        bericht + kCrLf + page.url + kCrLf + kCrLf + getoond + ondertekening + voettekst;

    std::vector<Warning> lijst;
    for (const db::Recipient &ontvanger : page.recipients)
        lijst.push_back({ontvanger.mailnaam, lang::teksten().onderwerp, body, page.id});
    return lijst;
}

} // namespace cu::check
