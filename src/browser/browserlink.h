#pragma once

#include <QString>

#include <expected>

namespace cu::browser
{

// Error number of a conversation that no application answered.
inline constexpr int kNoApplicationAnswered = 282;

// Keys of the "http" class whose default values lead to the browser.
inline constexpr const char16_t *kCommandKey = u"http\\shell\\open\\command";
inline constexpr const char16_t *kApplicationKey = u"http\\shell\\open\\ddeexec\\Application";
inline constexpr const char16_t *kTopicKey = u"http\\shell\\open\\ddeexec\\Topic";

// What OpenURL needs from the platform to reach a browser. A failed step reports an error
// number; kNoApplicationAnswered means no browser answered and is worth a retry.
class BrowserLink
{
public:
    virtual ~BrowserLink() = default;

    // The default value of a key of the "http" class; "" when the key or value is missing.
    virtual QString classValue(const QString &key) = 0;

    // The conversation: start it on the link topic with the link item, then request the item,
    // which makes the browser open the address.
    [[nodiscard]] virtual std::expected<void, int> startConversation(const QString &topic,
                                                                     const QString &item) = 0;
    [[nodiscard]] virtual std::expected<void, int> request() = 0;

    // Starts a program from a command line with a normal, focused window; returns at once.
    [[nodiscard]] virtual std::expected<void, int> startProgram(const QString &commandLine) = 0;
};

// The platform's link. On Windows the "http" class of the registry; elsewhere the desktop's
// default web browser (its desktop entry), with the address handed to the desktop's opener
// (xdg-open), whose exit status within a few seconds tells whether it found a browser.
class SystemBrowserLink final : public BrowserLink
{
public:
    QString classValue(const QString &key) override;
    [[nodiscard]] std::expected<void, int> startConversation(const QString &topic,
                                                             const QString &item) override;
    [[nodiscard]] std::expected<void, int> request() override;
    [[nodiscard]] std::expected<void, int> startProgram(const QString &commandLine) override;

private:
    QString address_;
};

// The installed link; nullptr restores the system's.
BrowserLink &browserLink();
void setBrowserLink(BrowserLink *link);

} // namespace cu::browser
