#include "log/log.h"

namespace cu::log {

void SchrijfLog(const QString &) {}
QString logPath() { return {}; }
void resetLogState() {}

} // namespace cu::log
