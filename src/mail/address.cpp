/*
 * Tests an address against two length bounds, then against one pattern built on the first call.
 */
#include "mail/address.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace cu::mail
{

bool isMailAddress(const QString &address)
{
    static const QRegularExpression form(
        uR"(^[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*@)"
        uR"(([A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*)"
        uR"(|\[[!-Z^-~]+\])$)"_s);
    // The index of the first "@" is the local part's length; a missing "@" gives -1, which passes
    // here but fails the pattern.
    return address.size() <= 254 && address.indexOf(u'@') <= 64 && form.match(address).hasMatch();
}

} // namespace cu::mail
