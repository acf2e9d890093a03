#pragma once

#include <QMetaType>
#include <QString>

namespace cu::mail
{

// How the dialogue of one mail ended. Every connection attempt of the transport ends in exactly
// one outcome.
struct MailOutcome {
    enum class Kind {
        Accepted,     // the server took the mail text; code and reply are its answer
        Refused,      // the server refused a step (code, reply), or the mail could not be sent
                      // safely (code 0, reason)
        NoConnection, // no connection came; reason is the socket's error
        NoAnswer,   // the server fell silent or closed before the mail's outcome; reason says where
        SendFailed, // the socket would not take a command or the mail text in time; reason
    };

    Kind kind = Kind::NoAnswer;
    QString recipient;
    int code = 0;  // the reply code that decided it, 0 when no reply did
    QString reply; // that reply, its lines joined by blanks
    QString reason;

    bool delivered() const { return kind == Kind::Accepted; }
    // Whether the same mail may be accepted when tried again later: a 4xx reply, no connection, no
    // answer, a send that did not go through. A 5xx reply or a mail that cannot be sent safely
    // stays refused.
    bool mayPass() const
    {
        return kind == Kind::Refused ? code >= 400 && code < 500 : kind != Kind::Accepted;
    }
    // Why the mail was not delivered, for a failure line: the server's reply, or what went wrong.
    QString describe() const
    {
        if (!reply.isEmpty())
            return reply;
        if (kind == Kind::NoConnection)
            return QStringLiteral("no connection: ") + reason;
        return reason;
    }
};

} // namespace cu::mail

Q_DECLARE_METATYPE(cu::mail::MailOutcome)
