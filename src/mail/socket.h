#pragma once

#include "app/error.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <expected>
#include <optional>

class QSslCertificate;
class QSslSocket;

namespace cu::mail
{

// Cuts the bytes a server sends into whole replies, looking at every byte once. A reply ends with
// the first line whose code is not followed by a hyphen.
class ReplyCutter
{
public:
    // A reply, all its lines and line ends included, is at most this long. RFC 5321 allows 512
    // octets a line; a server that sends more without ending its reply is broken or hostile.
    static constexpr qsizetype kMaxReply = 64 * 1024;

    // Ignored once the reply being received is overlong.
    void append(const QByteArray &data);
    // The next whole reply, or nothing while it is incomplete or overlong.
    std::optional<QByteArray> next();
    // The reply being received has passed kMaxReply without ending.
    bool overlong() const { return overlong_; }
    void clear();

private:
    QByteArray buffer_;
    qsizetype start_ = 0;     // where the reply being received starts
    qsizetype lineStart_ = 0; // where its line being received starts
    qsizetype scanned_ = 0;   // bytes already looked at for a line end
    bool overlong_ = false;
};

// The main window's TCP socket: the operations and events the mail transport relies on, on top of
// QTcpSocket. Received data is handed on as whole SMTP replies, and sends are refused with a
// would-block error while too much is still unsent, so a sender paces itself on readyToSend.
class Socket : public QObject
{
    Q_OBJECT
public:
    static constexpr int kWouldBlock = 21035;
    static constexpr int kNoHost = 21040;       // connect without a host to go to
    static constexpr int kBadPort = 21041;      // connect with a port outside 1..65535
    static constexpr int kBadAddress = 21042;   // RemoteDotAddr that is no IPv4 address
    static constexpr int kNotConnected = 21043; // send without a connection
    static constexpr int kQtErrorBase = 21100;  // + QAbstractSocket::SocketError
    // Unsent bytes past which send reports would-block.
    static constexpr qint64 kSendLimit = 64 * 1024;

    explicit Socket(QObject *parent = nullptr);
    ~Socket() override;

    // Drops whatever connection or attempt the socket holds, without a closed event.
    void close();

    void setRemotePort(int port);
    int remotePort() const { return port_; }
    // The server as a dotted IPv4 address, or as a host name to resolve. The last one set wins.
    void setRemoteDotAddr(const QString &address);
    void setRemoteHost(const QString &host);
    // TLS for the next connect(): from the first byte, or none until startEncryption(). The
    // server's certificate must chain to the system's store or to extraCa and name peerName.
    void setTls(bool fromFirstByte, const QString &peerName, const QList<QSslCertificate> &extraCa);

    // Starts connecting and returns at once; the outcome arrives as the connected event. Fails
    // at once only when the request cannot even start.
    [[nodiscard]] std::expected<void, Error> connect();
    bool isConnected() const;
    bool isEncrypted() const;
    // Starts the TLS handshake on the connection (STARTTLS); encrypted or tlsFailed follows.
    void startEncryption();
    // A connect() is still looking up the host or waiting for the connection.
    bool isConnecting() const;
    // The connected event came since the last connect(), even if the connection has ended since.
    bool wasConnected() const { return wasConnected_; }

    // Takes the whole text or nothing. Nothing is taken (kWouldBlock) while earlier text is still
    // unsent and this one would bring the unsent bytes past kSendLimit; readyToSend follows once
    // they have gone out.
    [[nodiscard]] std::expected<void, Error> send(const QByteArray &data);
    // Hands what is unsent to the system now, as far as it takes it without waiting.
    void flush();

    // An error's reason by its number, in English or in Dutch: the program's own words, for Qt's
    // common socket errors too. Qt words its other errors as its loaded translation does: what
    // it said (qtSaid) is given, a common error in the language asked (the window's line);
    // without it they are worded by their number in English (the log's line, English in either
    // language).
    static QString reason(int number, bool english, const std::optional<QString> &qtSaid = {});

    // The progress line's values: the last error's number and description, or 0 and the state.
    int errorNumber() const { return error_.number; }
    QString errorText() const;
    void clearError() { error_ = {}; }

Q_SIGNALS:
    void connected();
    void dataArrived(const QByteArray &reply);
    void readyToSend();
    void closed();
    // A reply passed ReplyCutter::kMaxReply without ending; nothing more is read from it.
    void replyTooLong();
    void encrypted();
    // The handshake failed or the certificate was not accepted; the connection is dropped. The
    // name must be among the certificate's DNS names when it has any (RFC 6125, 6.4.4): the
    // common name counts only for a certificate without them.
    void tlsFailed(const QString &reason);

private:
    void onReadyRead();
    void onBytesWritten();
    void onErrorOccurred();
    // Keeps the error and its reason in the language set.
    [[nodiscard]] std::unexpected<Error> fail(int number);
    // The last error of the Qt socket, with its reason in the language set.
    [[nodiscard]] Error qtError() const;

    void applyTls();
    void onEncrypted();

    QSslSocket *tcp_;
    int port_ = 0;
    QString dotAddr_;
    QString host_;
    bool useDotAddr_ = false;
    bool tlsFromFirstByte_ = false;
    QString peerName_;
    QList<QSslCertificate> extraCa_;
    QString tlsErrors_;
    QString tlsAlert_;         // the last TLS alert the server sent
    bool handshaking_ = false; // a TLS handshake was started and has not ended
    bool closing_ = false;
    bool wasConnected_ = false;
    bool blocked_ = false;
    ReplyCutter received_;
    Error error_;
};

} // namespace cu::mail
