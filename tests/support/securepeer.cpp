/*
 * Makes short-lived certificates with the openssl program and runs a secured SMTP server as a
 * Python child process. TestPki::make() creates two authorities and then server certificates
 * signed by the first, all in one directory. SecureSmtpd::start() hands a certificate and key to
 * the script and learns the port from its first line of output. From then on the two share a
 * directory: events(), quits() and mails() read the files found there, so they can be called while
 * the server runs.
 */
#include "support/securepeer.h"

#include "support/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace cu::test
{
namespace
{

// Runs in dir, so the file names in args can be relative to it. A program that cannot start, takes
// over 30 seconds, crashes or exits with another code than 0 counts as a failure, reported with
// its arguments and its error output.
bool openssl(const QString &dir, const QStringList &args, QString *error)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(u"openssl"_s, args);
    if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return true;
    if (error)
        *error = u"openssl "_s + args.join(u' ') + u": "_s +
                 QString::fromLocal8Bit(p.readAllStandardError());
    return false;
}

// With -nodes the key is written without a passphrase, so no later step stops to ask for one.
const QStringList kNewKey{u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:prime256v1"_s,
                          u"-nodes"_s};

// name.pem and name.key in dir, signed by dir's ca.pem and ca.key.
bool makeServer(const QString &dir, const QString &name, const QByteArray &altNames,
                const QString &commonName, QString *error)
{
    // The extensions go through a file of their own because x509 -req does not copy those of a
    // request by itself. The && chain keeps the order: extension file, key and request, then the
    // signing that needs both.
    const QString ext = name + u".ext"_s;
    return cu::test::writeFile(dir + u'/' + ext, "subjectAltName=" + altNames +
                                                     "\nbasicConstraints=CA:FALSE\n"
                                                     "extendedKeyUsage=serverAuth\n") &&
           openssl(dir,
                   QStringList{u"req"_s} + kNewKey +
                       QStringList{u"-keyout"_s, name + u".key"_s, u"-out"_s, name + u".csr"_s,
                                   u"-subj"_s,
                                   u"/CN="_s + (commonName.isEmpty() ? name : commonName)},
                   error) &&
           openssl(dir,
                   {u"x509"_s, u"-req"_s, u"-in"_s, name + u".csr"_s, u"-CA"_s, u"ca.pem"_s,
                    u"-CAkey"_s, u"ca.key"_s, u"-CAcreateserial"_s, u"-out"_s, name + u".pem"_s,
                    u"-days"_s, u"2"_s, u"-extfile"_s, ext},
                   error);
}

} // namespace

bool TestPki::makeServerCert(const QString &name, const QByteArray &altNames,
                             const QString &commonName, QString *error) const
{
    // The directory comes from caCert, so this needs a TestPki that make() filled, with ca.key
    // still lying beside ca.pem.
    return makeServer(QFileInfo(caCert).absolutePath(), name, altNames, commonName, error);
}

TestPki TestPki::make(const QString &dir, QString *error)
{
    const QStringList &key = kNewKey;
    const auto ca = [&](const QString &name) {
        return openssl(dir,
                       QStringList{u"req"_s, u"-x509"_s} + key +
                           QStringList{u"-keyout"_s, name + u".key"_s, u"-out"_s, name + u".pem"_s,
                                       u"-days"_s, u"2"_s, u"-subj"_s, u"/CN="_s + name,
                                       u"-addext"_s, u"basicConstraints=critical,CA:TRUE"_s,
                                       u"-addext"_s, u"keyUsage=critical,keyCertSign,cRLSign"_s},
                       error);
    };
    const auto server = [&](const QString &name, const QByteArray &altNames,
                            const QString &commonName = {}) {
        return makeServer(dir, name, altNames, commonName, error);
    };
    if (QStandardPaths::findExecutable(u"openssl"_s).isEmpty()) {
        if (error)
            *error = u"openssl is not installed"_s;
        return {};
    }
    // The authority has to come first, as each server certificate is signed with its key. otherca
    // signs none of them, so trusting it alone must fail. wrongname has a good chain but no
    // matching host name; cnonly carries localhost just in its common name, while its alternative
    // name is another host.
    if (!ca(u"ca"_s) || !ca(u"otherca"_s) || !server(u"server"_s, "IP:127.0.0.1,DNS:localhost") ||
        !server(u"wrongname"_s, "DNS:mail.example.test") ||
        !server(u"cnonly"_s, "DNS:mail.example.test", u"localhost"_s))
        return {};
    const QString d = dir + u'/';
    return {d + u"ca.pem"_s,     d + u"otherca.pem"_s,   d + u"server.pem"_s,
            d + u"server.key"_s, d + u"wrongname.pem"_s, d + u"wrongname.key"_s,
            d + u"cnonly.pem"_s, d + u"cnonly.key"_s};
}

QString pythonWithAiosmtpd()
{
    // The fixed path is tried before the search path, where another python3 without the module
    // might come first. A candidate that cannot start or cannot import it is passed over; an empty
    // result means neither would do.
    for (const QString &candidate : {u"/usr/bin/python3"_s, u"python3"_s}) {
        QProcess p;
        p.start(candidate, {u"-c"_s, u"import aiosmtpd"_s});
        if (p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return candidate;
    }
    return {};
}

SecureSmtpd::~SecureSmtpd()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    // The end of its input gives the child a chance to leave by itself within 5 seconds before it
    // is killed. The last wait collects a killed process, so that process_ is not destroyed while
    // running.
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000))
        process_.kill();
    process_.waitForFinished(2000);
}

bool SecureSmtpd::start(const QString &dir, Mode mode, const QString &cert, const QString &key,
                        const QString &user, const QString &password, bool loginOnly,
                        QString *error)
{
    // Kept for the readers below, which look for the server's files in this directory.
    dir_ = dir;
    QDir().mkpath(dir);
    const QString python = pythonWithAiosmtpd();
    if (python.isEmpty()) {
        if (error)
            *error = u"python3-aiosmtpd is not installed"_s;
        return false;
    }
    // These arguments go by position; the optional ones follow, marked by their own words. An
    // echo_ set after this point has no effect on the running server.
    QStringList args{QStringLiteral(CU_SECURE_SMTPD),
                     dir,
                     mode == Mode::StartTls     ? u"starttls"_s
                     : mode == Mode::Tls        ? u"tls"_s
                     : mode == Mode::TlsOldOnly ? u"tls-old"_s
                                                : u"tls-weak"_s,
                     cert,
                     key,
                     user,
                     password};
    if (loginOnly)
        args << u"login"_s;
    if (!echo_.isEmpty())
        args << u"echo="_s + echo_;
    process_.start(python, args);
    if (!process_.waitForStarted() || !process_.waitForReadyRead(20000)) {
        if (error)
            *error = QString::fromLocal8Bit(process_.readAllStandardError());
        return false;
    }
    // The first line must be the bare port number: "40123" gives 40123, while text that is no
    // number gives 0 and so false.
    port_ = QString::fromLatin1(process_.readLine()).trimmed().toInt();
    return port_ > 0;
}

QStringList SecureSmtpd::events() const
{
    QFile f(dir_ + u"/events"_s);
    // No file yet reads as no events.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

int SecureSmtpd::quits() const
{
    QFile f(dir_ + u"/quits"_s);
    // Counts line ends, so "a\nb\n" makes two; a file that is absent counts as 0.
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
}

QList<QJsonObject> SecureSmtpd::mails() const
{
    QList<QJsonObject> out;
    // Numbers run from 1 and the first missing file ends the list: with mail1.json and mail2.json
    // there, opening mail3.json fails and two mails are returned.
    for (int i = 1;; ++i) {
        QFile f(dir_ + u"/mail%1.json"_s.arg(i));
        if (!f.open(QIODevice::ReadOnly))
            return out;
        out << QJsonDocument::fromJson(f.readAll()).object();
    }
}

} // namespace cu::test
