#include "browser/openurl.h"

#include "app/runtime.h"
#include "browser/browserlink.h"

#include <expected>

namespace cu::browser
{

QString linkTopic(const QString &application, const QString &topic)
{
    return application.toUpper() + QLatin1Char('|') + topic;
}

QString linkItem(const QString &url)
{
    return url + QLatin1String(",,") + QLatin1String("-1");
}

void OpenURL(const QString &url, BrowserLink &link)
{
    // Failed attempts to reach a browser, shared by every step of this call.
    qint16 teller = 0;
    const auto fatal = [] {
        messageBoxes().show(QStringLiteral("Fatal error while communicating to browser"),
                            QString());
    };

    const QString command = link.classValue(QString::fromUtf16(kCommandKey));
    const QString topic = linkTopic(link.classValue(QString::fromUtf16(kApplicationKey)),
                                    link.classValue(QString::fromUtf16(kTopicKey)));
    const QString item = linkItem(url);

    // Runs one step until it succeeds. When no browser answers, the browser is started once and
    // the step tried again at once, up to seven tries in all for this call's counter.
    const auto step = [&](auto &&operation) {
        for (;;) {
            const std::expected<void, int> done = operation();
            if (done)
                return true;
            if (done.error() != kNoApplicationAnswered) {
                fatal();
                return false;
            }
            if (teller == 0) {
                if (!link.startProgram(command)) {
                    fatal();
                    return false;
                }
                teller = 1;
            } else if (teller <= 5) {
                ++teller;
            } else {
                fatal();
                return false;
            }
        }
    };

    if (!step([&] { return link.startConversation(topic, item); }))
        return;
    step([&] { return link.request(); });
}

void OpenURL(const QString &url)
{
    OpenURL(url, browserLink());
}

} // namespace cu::browser
