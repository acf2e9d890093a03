#pragma once

#include <QString>

namespace cu::browser
{

class BrowserLink;

// The link topic: the application name in capitals, "|", the topic as it stands.
QString linkTopic(const QString &application, const QString &topic);
// The link item: the address, ",," and "-1".
QString linkItem(const QString &url);

// Asks the default browser to open the address, starting the browser once when none answers.
// Every failure shows "Fatal error while communicating to browser"; nothing is returned.
void OpenURL(const QString &url, BrowserLink &link);
// The same over the installed link.
void OpenURL(const QString &url);

} // namespace cu::browser
