#include "mail/socket.h"

#include "lang/teksten.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace cu::mail
{
namespace
{

// A DNS name of a certificate against the name connected to, in ASCII form: equal, or a wildcard
// for the whole leftmost label of a name with at least two labels after it; case is ignored.
bool matchesDnsName(const QString &pattern, const QString &name)
{
    // "*" is no character of a host name, so the ASCII form of "*.x.test" is empty: the labels
    // after the wildcard are converted alone.
    const bool wildcard = pattern.startsWith(u"*."_s);
    const QString p = QString::fromLatin1(QUrl::toAce(wildcard ? pattern.sliced(2) : pattern));
    if (p.isEmpty())
        return false;
    if (!wildcard)
        return p.compare(name, Qt::CaseInsensitive) == 0;
    // "*.test" would cover a whole top-level domain.
    if (!p.contains(u'.'))
        return false;
    const qsizetype dot = name.indexOf(u'.');
    return dot > 0 && QStringView(name).sliced(dot + 1).compare(p, Qt::CaseInsensitive) == 0;
}

// Whether the subject alternative names name the peer, where they decide: the common name is not
// used once there are DNS names, so a name must be among them, and an address among the IP
// addresses. True where they do not decide, leaving the common name to the TLS library.
bool altNamesMatch(const QSslCertificate &cert, const QString &peerName)
{
    const auto alt = cert.subjectAlternativeNames();
    const QList<QString> dns = alt.values(QSsl::DnsEntry);
    const QList<QString> ips = alt.values(QSsl::IpAddressEntry);
    const QHostAddress address(peerName);
    if (!address.isNull())
        return (dns.isEmpty() && ips.isEmpty()) ||
               std::any_of(ips.begin(), ips.end(), [&](const QString &ip) {
                   return QHostAddress(ip).isEqual(address, QHostAddress::StrictConversion);
               });
    const QString name = QString::fromLatin1(QUrl::toAce(peerName));
    return dns.isEmpty() || std::any_of(dns.begin(), dns.end(),
                                        [&](const QString &d) { return matchesDnsName(d, name); });
}

} // namespace

void ReplyCutter::append(const QByteArray &data)
{
    if (!overlong_)
        buffer_ += data;
}

std::optional<QByteArray> ReplyCutter::next()
{
    while (!overlong_) {
        const qsizetype lf = buffer_.indexOf('\n', scanned_);
        const qsizetype end = lf < 0 ? buffer_.size() : lf + 1;
        // Without its line end, a reply that has reached the bound can only pass it.
        if (lf < 0 ? end - start_ >= kMaxReply : end - start_ > kMaxReply) {
            overlong_ = true;
            buffer_.clear();
            break;
        }
        if (lf < 0) {
            scanned_ = end;
            break;
        }
        // "250-..." announces more lines; any other line ends the reply.
        if (end - lineStart_ > 4 && buffer_.at(lineStart_ + 3) == '-') {
            lineStart_ = scanned_ = end;
            continue;
        }
        QByteArray reply = buffer_.sliced(start_, end - start_);
        start_ = lineStart_ = scanned_ = end;
        // The replies taken are dropped now and then, not one by one, so that many short ones
        // received at once cost no more than one long one.
        if (start_ > buffer_.size() / 2) {
            buffer_.remove(0, start_);
            start_ = lineStart_ = scanned_ = 0;
        }
        return reply;
    }
    return std::nullopt;
}

void ReplyCutter::clear()
{
    *this = {};
}

Socket::Socket(QObject *parent) : QObject(parent), tcp_(new QSslSocket(this))
{
    QObject::connect(tcp_, &QTcpSocket::connected, this, [this] {
        wasConnected_ = true;
        Q_EMIT connected();
    });
    QObject::connect(tcp_, &QTcpSocket::readyRead, this, &Socket::onReadyRead);
    QObject::connect(tcp_, &QTcpSocket::bytesWritten, this, &Socket::onBytesWritten);
    QObject::connect(tcp_, &QTcpSocket::errorOccurred, this, &Socket::onErrorOccurred);
    QObject::connect(tcp_, &QSslSocket::encrypted, this, &Socket::onEncrypted);
    // Never ignored: an error left standing makes Qt drop the handshake.
    QObject::connect(tcp_, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
        QStringList texts;
        for (const QSslError &e : errors)
            texts << e.errorString();
        tlsErrors_ = texts.join(u"; "_s);
    });
    QObject::connect(tcp_, &QSslSocket::alertReceived, this,
                     [this](QSsl::AlertLevel, QSsl::AlertType, const QString &description) {
                         tlsAlert_ = description;
                     });
    QObject::connect(tcp_, &QTcpSocket::disconnected, this, [this] {
        received_.clear();
        blocked_ = false;
        const bool handshaking = handshaking_;
        handshaking_ = false;
        if (closing_)
            return;
        // A server without a protocol version or cipher in common ends the handshake so.
        if (handshaking) {
            const QString reason =
                lang::reden(lang::Reden::HanddrukGesloten)
                    .arg(tlsAlert_.isEmpty() ? lang::reden(lang::Reden::GeenGemeenschappelijk)
                                             : lang::reden(lang::Reden::TlsMelding) + tlsAlert_);
            error_ = Error::socket(kQtErrorBase + QAbstractSocket::SslHandshakeFailedError, reason);
            Q_EMIT tlsFailed(reason);
            return;
        }
        Q_EMIT closed();
    });
}

Socket::~Socket()
{
    closing_ = true;
    tcp_->abort();
}

void Socket::close()
{
    closing_ = true;
    tcp_->abort();
    closing_ = false;
    handshaking_ = false;
    received_.clear();
    blocked_ = false;
}

void Socket::setRemotePort(int port)
{
    port_ = port;
}

void Socket::setRemoteDotAddr(const QString &address)
{
    dotAddr_ = address;
    useDotAddr_ = true;
}

void Socket::setRemoteHost(const QString &host)
{
    host_ = host;
    useDotAddr_ = false;
}

void Socket::setTls(bool fromFirstByte, const QString &peerName,
                    const QList<QSslCertificate> &extraCa)
{
    tlsFromFirstByte_ = fromFirstByte;
    peerName_ = peerName;
    extraCa_ = extraCa;
}

void Socket::applyTls()
{
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.addCaCertificates(extraCa_);
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    conf.setProtocol(QSsl::SecureProtocols);
    tcp_->setSslConfiguration(conf);
    tcp_->setPeerVerifyName(peerName_);
    tlsErrors_.clear();
    tlsAlert_.clear();
    handshaking_ = true;
}

void Socket::startEncryption()
{
    // Whatever came in the clear after the reply to STARTTLS is no part of the encrypted
    // dialogue: a man in the middle could have put it there (RFC 3207, 4.2).
    received_.clear();
    applyTls();
    tcp_->startClientEncryption();
}

void Socket::onEncrypted()
{
    handshaking_ = false;
    // Qt also accepts a common name that matches beside DNS names that do not.
    if (!altNamesMatch(tcp_->peerCertificate(), peerName_)) {
        const QString reason =
            QSslError(QSslError::HostNameMismatch, tcp_->peerCertificate()).errorString();
        error_ = Error::socket(kQtErrorBase + QAbstractSocket::SslHandshakeFailedError, reason);
        closing_ = true;
        tcp_->abort();
        closing_ = false;
        received_.clear();
        Q_EMIT tlsFailed(reason);
        return;
    }
    Q_EMIT encrypted();
}

bool Socket::isEncrypted() const
{
    return tcp_->isEncrypted();
}

QString Socket::reason(int number, bool english, const std::optional<QString> &qtSaid)
{
    using lang::Reden;
    const auto worded = [english](Reden r) { return lang::reden(r, english); };
    switch (number) {
    case kWouldBlock:
        return worded(Reden::SocketBlokkeert);
    case kNoHost:
        return worded(Reden::SocketGeenServer);
    case kBadPort:
        return worded(Reden::SocketPoort);
    case kBadAddress:
        return worded(Reden::SocketAdres);
    case kNotConnected:
        return worded(Reden::SocketNietVerbonden);
    default:
        break;
    }
    switch (number - kQtErrorBase) {
    case QAbstractSocket::ConnectionRefusedError:
        return worded(Reden::VerbindingGeweigerd);
    case QAbstractSocket::HostNotFoundError:
        return worded(Reden::QtServerNietGevonden);
    default:
        break;
    }
    // Qt's words name the cause more closely than its number does (a network error is an
    // unreachable network or host, among others).
    if (qtSaid)
        return lang::systemText(*qtSaid, english);
    switch (number - kQtErrorBase) {
    case QAbstractSocket::NetworkError:
        return u"network error"_s;
    case QAbstractSocket::RemoteHostClosedError:
        return u"the remote host closed the connection"_s;
    case QAbstractSocket::SocketTimeoutError:
        return u"the socket operation timed out"_s;
    case QAbstractSocket::SocketResourceError:
        return u"out of resources"_s;
    case QAbstractSocket::SocketAccessError:
        return u"permission denied"_s;
    case QAbstractSocket::SslHandshakeFailedError:
        return u"the TLS handshake failed"_s;
    case QAbstractSocket::UnknownSocketError:
        return u"unknown socket error"_s;
    default:
        return u"socket error %1"_s.arg(number);
    }
}

std::unexpected<Error> Socket::fail(int number)
{
    error_ = Error::socket(number, reason(number, lang::reasonsInEnglish()));
    return std::unexpected(error_);
}

Error Socket::qtError() const
{
    const int number = kQtErrorBase + tcp_->error();
    return Error::socket(number, reason(number, lang::reasonsInEnglish(), tcp_->errorString()));
}

std::expected<void, Error> Socket::connect()
{
    if (tcp_->state() != QAbstractSocket::UnconnectedState)
        close();
    wasConnected_ = false;
    if (port_ < 1 || port_ > 65535)
        return fail(kBadPort);
    // Blanks around the server's name are no part of it.
    const QString target = (useDotAddr_ ? dotAddr_ : host_).trimmed();
    if (target.isEmpty())
        return fail(kNoHost);
    if (useDotAddr_) {
        QHostAddress address;
        if (!address.setAddress(target) || address.protocol() != QAbstractSocket::IPv4Protocol)
            return fail(kBadAddress);
    }
    if (tlsFromFirstByte_) {
        applyTls();
        tcp_->connectToHostEncrypted(target, static_cast<quint16>(port_), peerName_);
    } else if (useDotAddr_) {
        tcp_->connectToHost(QHostAddress(target), static_cast<quint16>(port_));
    } else {
        // Resolves the name without blocking the event loop.
        tcp_->connectToHost(target, static_cast<quint16>(port_));
    }
    // A request Qt refuses on the spot (no socket could be made) has already failed.
    if (tcp_->state() == QAbstractSocket::UnconnectedState && error_.number != 0)
        return std::unexpected(error_);
    return {};
}

bool Socket::isConnected() const
{
    return tcp_->state() == QAbstractSocket::ConnectedState;
}

bool Socket::isConnecting() const
{
    return tcp_->state() == QAbstractSocket::HostLookupState ||
           tcp_->state() == QAbstractSocket::ConnectingState;
}

void Socket::flush()
{
    tcp_->flush();
}

std::expected<void, Error> Socket::send(const QByteArray &data)
{
    if (!isConnected())
        return fail(kNotConnected);
    const qint64 unsent = tcp_->bytesToWrite();
    if (unsent > 0 && unsent + data.size() > kSendLimit) {
        blocked_ = true;
        return fail(kWouldBlock);
    }
    if (tcp_->write(data) != data.size()) {
        error_ = qtError();
        return std::unexpected(error_);
    }
    return {};
}

void Socket::onBytesWritten()
{
    if (blocked_ && tcp_->bytesToWrite() == 0) {
        blocked_ = false;
        Q_EMIT readyToSend();
    }
}

void Socket::onReadyRead()
{
    // A reply handler may handle events itself (a send that has to wait); the loop re-reads the
    // buffer on every turn, so replies that arrive meanwhile are neither lost nor repeated.
    // A handler that dropped the connection ends the reading.
    while (tcp_->isOpen()) {
        const bool wasOverlong = received_.overlong();
        received_.append(tcp_->readAll());
        const std::optional<QByteArray> reply = received_.next();
        if (!reply) {
            if (received_.overlong() && !wasOverlong)
                Q_EMIT replyTooLong();
            return;
        }
        Q_EMIT dataArrived(*reply);
    }
}

void Socket::onErrorOccurred()
{
    // The server ending the connection is the closed event, not a failure.
    if (closing_ || tcp_->error() == QAbstractSocket::RemoteHostClosedError)
        return;
    error_ = qtError();
    if (tcp_->error() == QAbstractSocket::SslHandshakeFailedError) {
        handshaking_ = false;
        Q_EMIT tlsFailed(tlsErrors_.isEmpty() ? tcp_->errorString() : tlsErrors_);
    }
}

QString Socket::errorText() const
{
    if (error_.number != 0)
        return error_.description;
    switch (tcp_->state()) {
    case QAbstractSocket::UnconnectedState:
        return lang::reden(lang::Reden::SocketRust);
    case QAbstractSocket::HostLookupState:
        return lang::reden(lang::Reden::SocketOpzoeken);
    case QAbstractSocket::ConnectingState:
        return lang::reden(lang::Reden::SocketVerbinden);
    case QAbstractSocket::ConnectedState:
        return lang::reden(lang::Reden::SocketVerbonden);
    case QAbstractSocket::ClosingState:
        return lang::reden(lang::Reden::SocketSluiten);
    default:
        return lang::reden(lang::Reden::SocketBezig);
    }
}

} // namespace cu::mail
