#include "lang/teksten.h"

namespace cu::lang {

Teksten &teksten()
{
    static Teksten t;
    return t;
}

void ZetTaal(const QString &, CaptionTarget *) {}

} // namespace cu::lang
