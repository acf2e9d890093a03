#pragma once

#include <QString>

namespace cu::mail
{

// An address as RFC 5321 writes it for a mailbox, without quoting: a dot-string local part of at
// most 64 characters, "@", a domain of letter-digit-hyphen labels or an address literal. The one
// check of a recipient's address, for the window and for imported pages alike.
bool isMailAddress(const QString &address);

} // namespace cu::mail
