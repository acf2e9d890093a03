#pragma once

#include "lang/teksten.h"

#include <QMetaType>
#include <QString>

namespace cu::mail
{

// How the dialogue of one mail ended. Every connection attempt of the transport ends in exactly
// one outcome.
struct MailOutcome {
    enum class Kind {
        // The server took the mail text; code and reply are its answer.
        Accepted,
        // The server refused a step (code, reply), or the mail could not go out safely or as
        // configured (code 0, reason).
        Refused,
        // No connection came; reason is the socket's error.
        NoConnection,
        // The server fell silent or closed before the mail's outcome; reason says where.
        NoAnswer,
        // The socket would not take a command or the mail text in time; reason.
        SendFailed,
        // The credential store could not give the password for AUTH; reason.
        NoPassword,
        // The whole mail text and its end mark went out, but no verdict came: the server may
        // have stored it. Never sent again, so that nobody gets it twice.
        MaybeDelivered,
    };

    Kind kind = Kind::NoAnswer;
    QString recipient;
    int code = 0;  // the reply code that decided it, 0 when no reply did
    QString reply; // that reply, its lines joined by blanks
    QString reason;
    // Refused for a reason the administrator can mend within hours, not for the mail itself: the
    // settings (the security plan, the CA file, the password file), TLS (a certificate that fails
    // verification, no STARTTLS, no common protocol), AUTH refused or not offered.
    bool blockedBySetup = false;

    bool delivered() const { return kind == Kind::Accepted; }
    // Whether the same mail may be accepted when tried again later: a 4xx reply, no connection, no
    // answer, a send that did not go through, a credential store not reachable, a refusal blocked
    // by the setup. A 5xx reply to the mail or its recipient, or a mail that cannot be sent
    // safely, stays refused.
    bool mayPass() const
    {
        if (kind == Kind::Refused)
            return blockedBySetup || (code >= 400 && code < 500);
        return kind != Kind::Accepted && kind != Kind::MaybeDelivered;
    }
    // Why the mail was not delivered, for a failure line: the server's reply, or what went wrong.
    QString describe() const
    {
        if (!reply.isEmpty())
            return reply;
        if (kind == Kind::NoConnection)
            return lang::reden(lang::Reden::GeenVerbinding) + reason;
        return reason;
    }
};

} // namespace cu::mail

Q_DECLARE_METATYPE(cu::mail::MailOutcome)
