/*
 * Drives MailTransport through whole SMTP dialogues with a scripted peer on loopback and compares
 * what both sides saw: the bytes received, the progress lines, the message boxes and the outcomes
 * given through the finished signal. A Rig joins the sandbox, peer, progress list and transport;
 * Rig::send hands over one mail and then waits, and small helpers cut the received bytes into
 * commands, headers and body. Time comes from the sandbox's virtual clock, so waits of up to 600 s
 * can be checked to the second. Settings, texts and reason language are shared by the whole
 * process, so each test sets what it needs after making its Rig, and a changed reason language is
 * put back to English. A few tests need no dialogue and call IsDotAddr, ReplyCutter, namesBadPort
 * or Socket directly.
 */
#include "app/progress.h"
#include "app/runtime.h"
#include "app/wacht.h"
#include "lang/teksten.h"
#include "mail/mailtransport.h"
#include "mail/socket.h"
#include "settings/instellingen.h"
#include "support/closedport.h"
#include "support/fixtures.h"
#include "support/smtppeer.h"

#include <QAbstractSocket>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <ctime>

using namespace Qt::StringLiterals;
using cu::mail::MailOutcome;
using cu::mail::MailTransport;
using cu::mail::Socket;
using Result = cu::mail::MailTransport::ConnectResult;
using Peer = cu::test::SmtpPeer;
using B = cu::test::SmtpPeer::Behaviour;

namespace
{

// Keeps the progress lines in the order they were added, so a test can compare the whole list;
// showing or hiding the list leaves no trace here.
struct RecordingList final : cu::ProgressList {
    void addLine(const QString &line) override { lines << line; }
    void setVisible(bool) override {}
    QStringList lines;
};

// The same address is written out in normalCommands and in the expected bytes below, so a change
// here has to be made there too.
const QString kFrom = u"sender@example.test"_s;
const QString kSent = u"verzonden naar "_s;
const QString kSendError = u"fout bij versturen van de mail"_s;

// A mail transport as the main window holds it, pointed at a scripted peer.
struct Rig {
    // The members are built before this body runs, so the peer already listens and has an address
    // to put in the settings. A test that needs another server, domain or sender overwrites the
    // setting afterwards.
    Rig()
    {
        auto &s = cu::settings::instellingen();
        s.mailserver = peer.address();
        s.domain = u"example.test"_s;
        s.afzender = kFrom;
        s.loggen = true;
        auto &t = cu::lang::teksten();
        t.titel = u"Controleer URL"_s;
        t.onderwerp = u"wijziging inhoud HTML-pagina"_s;
        t.txtVerbindFout = u"fout bij het verbinden met de mailserver"_s;
        t.txtVerzondenNaar = kSent;
        t.txtVerzendFout = kSendError;
        // The lambda holds this, so a Rig must stay at the place where it was made. Outcomes are
        // appended in the order they are decided, which lets tests compare them by index.
        QObject::connect(&mail, &MailTransport::finished,
                         [this](const MailOutcome &o) { outcomes << o; });
    }
    // One recipient's turn, as the dispatch takes it.
    void send(const QString &to, const QString &text)
    {
        // The subject is left empty, and the mail then carries the text set as onderwerp:
        // normalDialogueByteForByte finds "wijziging inhoud HTML-pagina" in its header. A test of
        // another subject changes that text or calls mail.send itself.
        mail.send({to, {}, text, {}});
        // The wait keeps the sockets served while the dialogue goes on. A mail that is still
        // undecided after these 15 s needs endDialogue, or the next mail, before its outcome can
        // be read.
        cu::Wacht(15);
    }
    // The order of the members counts: the sandbox comes first, so that it is in place before the
    // peer and the transport are made and outlives them, and the list precedes the transport that
    // is built on it.
    cu::test::Sandbox sandbox;
    Peer peer;
    RecordingList list;
    MailTransport mail{list};
    QList<MailOutcome> outcomes;
};

// An outcome in a line a table can hold: kind, recipient and what a failure line would say.
QString outcomeText(const MailOutcome &o)
{
    // Indexed by the number of the kind, so the words must stand in the order of
    // MailOutcome::Kind, and a kind added there needs its word at the same place here.
    static const char *const kinds[] = {"accepted",    "refused",     "no connection",  "no answer",
                                        "send failed", "no password", "maybe delivered"};
    return QString::fromLatin1(kinds[int(o.kind)]) + u' ' + o.recipient + u": "_s + o.describe();
}
// Turning the outcomes into strings lets QCOMPARE check kind, recipient and reason in one go and
// show where two lists differ.
QStringList outcomeTexts(const QList<MailOutcome> &outcomes)
{
    QStringList out;
    for (const MailOutcome &o : outcomes)
        out << outcomeText(o);
    return out;
}

// The progress lines of the dialogue, without the connection lines ("N=>text"), which come
// whenever the connection wait ends: on loopback the whole dialogue may run inside it.
QStringList mailLines(const QStringList &lines)
{
    // Matches any number before the arrow, so both the "0=>" of a connection made and a failure
    // such as "21040=>no host given" are taken out.
    static const QRegularExpression connectLine(u"^-?\\d+=>"_s);
    QStringList out;
    for (const QString &l : lines)
        if (!connectLine.match(l).hasMatch())
            out << l;
    return out;
}
// Counts connections made, unless another prefix is given. The prefix must stand at the start of
// the line: "21040=>no host given" holds "0=>" too, but is a failure and is not counted.
int connectLines(const QStringList &lines, const QString &prefix = u"0=>"_s)
{
    // The cast gives QCOMPARE two values of type int, since it does not compare different types.
    return int(std::count_if(lines.begin(), lines.end(),
                             [&](const QString &l) { return l.startsWith(prefix); }));
}

// The client's side of a connection with the mail text between DATA and QUIT left out.
QByteArray commands(const QByteArray &received)
{
    // The search for the end mark starts at DATA, so nothing in the commands before it can be
    // taken for the end of the mail.
    const qsizetype data = received.indexOf("DATA\r\n");
    const qsizetype end = received.indexOf("\r\n.\r\n", data);
    // A dialogue that broke off before the mail text, such as one with a refused recipient, is
    // returned whole.
    if (data < 0 || end < 0)
        return received;
    // The 6 keeps "DATA\r\n" itself. The 2 skips only the line end before the dot, so a full mail
    // reads "DATA\r\n<mail>.\r\nQUIT\r\n", the form normalCommands builds.
    return received.left(data + 6) + "<mail>" + received.mid(end + 2);
}

// Gives the commands of one delivered mail in the form commands() returns, for the domain and
// sender that Rig sets. A dialogue under other settings cannot be compared with it.
QByteArray normalCommands(const QString &to)
{
    return "HELO example.test\r\nMAIL FROM: <sender@example.test>\r\nRCPT TO: <" + to.toUtf8() +
           ">\r\nDATA\r\n<mail>.\r\nQUIT\r\n";
}

// The mail text on the wire: header lines and what follows the empty line, end mark included.
struct Wire {
    // One entry for each line on the wire, without its line end. A folded header is not joined:
    // its continuation lines are entries of their own that begin with a blank.
    QList<QByteArray> headers;
    QByteArray body;
};
// Meant for a dialogue that got as far as the mail text: the positions are used without a check
// that DATA, the empty line and QUIT were found.
Wire wire(const QByteArray &received)
{
    const qsizetype data = received.indexOf("DATA\r\n") + 6;
    // The first empty line after DATA ends the headers; later empty lines belong to the body.
    const qsizetype blank = received.indexOf("\r\n\r\n", data);
    // Searched from the end, so that a body line reading QUIT would not cut the body short.
    const qsizetype quit = received.lastIndexOf("QUIT\r\n");
    // The body starts 4 bytes after the blank position, past both line ends, and runs up to QUIT.
    // It therefore still holds the closing "\r\n.\r\n" and any doubled dots.
    return {received.mid(data, blank - data).replace("\r\n", "\n").split('\n'),
            received.mid(blank + 4, quit - blank - 4)};
}

QByteArray decodeQuotedPrintable(QByteArray text)
{
    // Soft line breaks go first; otherwise the loop would take the CR LF after their "=" for two
    // hexadecimal digits.
    text.replace("=\r\n", "");
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // An "=" with fewer than two characters behind it is copied as it stands, which keeps the
        // read of the two digits within the text.
        if (text.at(i) == '=' && i + 2 < text.size()) {
            // "=C3=A9" becomes the two bytes C3 and A9, which the caller then reads as UTF-8 to
            // get one é. Decoding to characters here would break such a pair.
            out += char(text.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else {
            // Copied byte for byte, so a dot doubled for SMTP stays doubled. Callers take the
            // peer's stored message or use a text without lines that start with a dot.
            out += text.at(i);
        }
    }
    return out;
}

} // namespace

// Qt Test runs each slot once for every row of the _data slot with the same name, and initTestCase
// before all of them. Most rows build a fresh Rig, so neither connections nor outcomes carry over
// from one row to the next.
class TestMailTransport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // A fixed zone without daylight saving, so the Date header's offset is known.
        qputenv("TZ", "CET-1");
        // In a TZ value of this form the sign counts westward, so "CET-1" is one hour ahead of UTC
        // and the header shows +0100. tzset makes the C library take over the changed variable.
        tzset();
        // The transport's reasons in English, as the rows give them.
        cu::lang::setReasonLanguage(u"EN"_s);
    }

    void isDotAddr_data()
    {
        // The rows fix a rule that goes by the written form: a part must look the same when its
        // number is written back. So "010" fails, as it would come back as "10", and 256 fails by
        // its value.
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("dotted");
        QTest::newRow("plain") << u"10.0.0.1"_s << true;
        QTest::newRow("blanks around") << u" 10.0.0.1 "_s << true;
        QTest::newRow("name") << u"mail.example.test"_s << false;
        QTest::newRow("three parts") << u"10.0.0"_s << false;
        QTest::newRow("above 255") << u"10.0.0.256"_s << false;
        QTest::newRow("255") << u"255.255.255.255"_s << true;
        QTest::newRow("leading zero") << u"010.0.0.1"_s << false;
        QTest::newRow("empty part") << u"10..0.1"_s << false;
        QTest::newRow("below 0") << u"10.0.0.-1"_s << false;
        // What follows the third point is taken as one number with a fraction: "4.5" is below 255
        // and comes back unchanged, so the address passes in spite of its five parts.
        QTest::newRow("five parts, 4.5") << u"1.2.3.4.5"_s << true;
        // Read as 4.50, which is written back as 4.5 and so differs from what was given.
        QTest::newRow("five parts, trailing zero") << u"1.2.3.4.50"_s << false;
        // 4.05 is written back as 4.05: the zero after the point is no leading zero.
        QTest::newRow("five parts, zero after the point") << u"1.2.3.4.05"_s << true;
        // The fraction counts for the upper bound as well: 255.5 is above 255.
        QTest::newRow("255 with fraction") << u"1.2.3.255.5"_s << false;
        QTest::newRow("tab is no blank") << u"\t10.0.0.1"_s << false;
        QTest::newRow("empty") << QString() << false;
    }
    void isDotAddr()
    {
        QFETCH(QString, host);
        QFETCH(bool, dotted);
        QCOMPARE(MailTransport::IsDotAddr(host), dotted);
    }

    // The socket's failures are numbered as the socket's, never to be read as SQLite's.
    void socketErrorsAreTheSockets()
    {
        cu::test::Sandbox sandbox;
        Socket socket;
        socket.setRemoteDotAddr(u"127.0.0.1"_s);
        // Port 0 makes connect fail with the socket's own number, without the need for a server,
        // and leaves the socket unconnected for the send that follows.
        socket.setRemotePort(0);
        const auto refused = socket.connect();
        QVERIFY(!refused);
        // Both the source and the number are compared, since a number alone does not say whose
        // error it is.
        QVERIFY(refused.error().is(cu::Error::Source::Socket, Socket::kBadPort));
        const auto unsent = socket.send("QUIT\r\n");
        QVERIFY(!unsent);
        QVERIFY(unsent.error().is(cu::Error::Source::Socket, Socket::kNotConnected));
    }

    // Replies fed in pieces of every size come out whole, and an overlong one stops the cutter.
    void replyCutter_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QList<QByteArray>>("replies");
        QTest::addColumn<bool>("overlong");
        const qsizetype max = cu::mail::ReplyCutter::kMaxReply;
        // Exactly as long as a reply may be: 4 bytes of "250 ", max - 6 of filler and 2 of the
        // line end add up to max.
        const QByteArray atBound = "250 " + QByteArray(max - 6, 'x') + "\r\n";
        QTest::newRow("one line") << QByteArray("250 ok\r\n") << QList<QByteArray>{"250 ok\r\n"}
                                  << false;
        // A hyphen after the code says that more lines follow. The three 250 lines therefore come
        // out as one reply, and the 354 line as the next.
        QTest::newRow("several lines, then the next reply")
            << QByteArray("250-a\r\n250-b\r\n250 c\r\n354 go\r\n")
            << QList<QByteArray>{"250-a\r\n250-b\r\n250 c\r\n", "354 go\r\n"} << false;
        // "25" has no fourth character that could announce another line, so it ends a reply. In
        // the second reply the bare LF ends each line, and the hyphen still joins the two.
        QTest::newRow("short and bare-LF lines end a reply")
            << QByteArray("25\r\n250-\n250 x\n") << QList<QByteArray>{"25\r\n", "250-\n250 x\n"}
            << false;
        // The last line has no line end yet, so nothing may be given out, not even the complete
        // first line.
        QTest::newRow("incomplete") << QByteArray("250-a\r\n250 b") << QList<QByteArray>{} << false;
        // A reply of the full length is still accepted, and the cutter goes on to the reply behind
        // it.
        QTest::newRow("at the bound") << atBound + "221 bye\r\n"
                                      << QList<QByteArray>{atBound, "221 bye\r\n"} << false;
        // The reply before the long one is still given out. The long one is a single line of max +
        // 4 bytes, as the extra "250-" stands in front of a line that already fills the bound.
        QTest::newRow("past the bound") << "250 ok\r\n" + QByteArray("250-") + atBound
                                        << QList<QByteArray>{"250 ok\r\n"} << true;
        // The bound also holds for a line that has not ended. The line end and the good reply
        // after it come too late: an overlong cutter gives out nothing more.
        QTest::newRow("no line end at the bound") << QByteArray(max, 'x') + "\r\n250 ok\r\n"
                                                  << QList<QByteArray>{} << true;
    }
    void replyCutter()
    {
        QFETCH(QByteArray, data);
        QFETCH(QList<QByteArray>, replies);
        QFETCH(bool, overlong);
        // Pieces of 1 and 7 bytes cut through codes, line ends and the bound itself, while the
        // last size feeds everything at once. All three must give the same replies.
        for (const qsizetype piece : {qsizetype(1), qsizetype(7), data.size()}) {
            cu::mail::ReplyCutter cutter;
            QList<QByteArray> got;
            for (qsizetype at = 0; at < data.size(); at += piece) {
                cutter.append(data.mid(at, piece));
                // One piece may complete several replies, so the cutter is asked until it has none
                // left before the next piece is added.
                while (const auto reply = cutter.next())
                    got << *reply;
            }
            QCOMPARE(got, replies);
            QCOMPARE(cutter.overlong(), overlong);
        }
    }

    void normalDialogueByteForByte()
    {
        Rig rig;
        // Kept from before the send, to check afterwards that the transport did not rewrite the
        // setting.
        const QString server = rig.peer.address();
        rig.send(u"a@example.test"_s,
                 u"Pagina gewijzigd\r\nhttp://www.example.test/\r\n\r\nGroet"_s);

        QCOMPARE(rig.peer.connections(), 1);
        QByteArray got = rig.peer.received(0);
        // The last digit of the seconds is left open, because the virtual clock may move on a
        // little before the header is written.
        const QRegularExpression date(u"DATE: Tue, 22 Dec 2026 14:05:3\\d \\+0100\r\n"_s);
        const QRegularExpression id(u"Message-ID: <[0-9a-f-]{36}@example.test>\r\n"_s);
        QVERIFY2(date.match(QString::fromUtf8(got)).hasMatch(), got.constData());
        QVERIFY2(id.match(QString::fromUtf8(got)).hasMatch(), got.constData());
        // The date and the id differ from run to run, so both were checked on their own and are
        // now replaced by fixed marks. Every other byte can then be compared exactly, including
        // the order of the headers.
        got = QString::fromUtf8(got)
                  .replace(date, u"DATE: <date>\r\n"_s)
                  .replace(id, u"<id>\r\n"_s)
                  .toUtf8();
        // "Groet" has no line end in the text given; the transport adds one, so that the closing
        // dot stands on a line of its own.
        QCOMPARE(got, QByteArray("HELO example.test\r\n"
                                 "MAIL FROM: <sender@example.test>\r\n"
                                 "RCPT TO: <a@example.test>\r\n"
                                 "DATA\r\n"
                                 "DATE: <date>\r\n"
                                 "FROM: sender@example.test\r\n"
                                 "TO: a@example.test\r\n"
                                 "SUBJECT: wijziging inhoud HTML-pagina\r\n"
                                 "<id>\r\n"
                                 "\r\n"
                                 "Pagina gewijzigd\r\n"
                                 "http://www.example.test/\r\n"
                                 "\r\n"
                                 "Groet\r\n"
                                 ".\r\n"
                                 "QUIT\r\n"));
        QCOMPARE(mailLines(rig.list.lines), QStringList{kSent + u"a@example.test"_s});
        QCOMPARE(connectLines(rig.list.lines), 1);
        // The dialogue is over by the time Rig::send returns, without a call to endDialogue.
        QVERIFY(!rig.mail.busy());
        QVERIFY(!rig.mail.dsSocket1().isConnected()); // the server closed after QUIT
        // The setting held address and port in one string, so this also shows that the port was
        // split off and used.
        QCOMPARE(rig.mail.dsSocket1().remotePort(), int(rig.peer.port()));
        QCOMPARE(cu::settings::instellingen().mailserver, server);
        QVERIFY(rig.sandbox.boxes.boxes.isEmpty());
        QCOMPARE(outcomeTexts(rig.outcomes), QStringList{u"accepted a@example.test: 250 queued"_s});
        QCOMPARE(rig.outcomes[0].code, 250);
    }

    // Whatever goes wrong on one connection, the next recipient's mail is delivered.
    void troubledConnectionThenNext_data()
    {
        // firstCommands is in the form of commands(), and firstLines leaves the connection lines
        // out. firstOutcome is a regular expression that has to match the whole outcome text.
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<QByteArray>("firstCommands");
        QTest::addColumn<QStringList>("firstLines");
        QTest::addColumn<QString>("firstOutcome");
        const QByteArray helo = "HELO example.test\r\n";
        const QByteArray mailFrom = "MAIL FROM: <sender@example.test>\r\n";
        // A refusal leaves the connection usable, so the transport still takes its leave with
        // QUIT. It also gives a line in the progress list, which the two "no answer" rows do not.
        QTest::newRow("recipient refused")
            << int(B::RefuseRcpt) << helo + mailFrom + "RCPT TO: <a@example.test>\r\nQUIT\r\n"
            << QStringList{kSendError} << u"refused a@example.test: 550 no such user"_s;
        // The pause of 15 s, counted in whole seconds of the clock.
        QTest::newRow("silent after greeting")
            << int(B::SilentAfterGreeting) << helo << QStringList{}
            << u"no answer a@example.test: no reply to HELO within 1[56] s"_s;
        // The reason names the command that was left without its reply, here MAIL FROM, the last
        // one the peer received.
        QTest::newRow("closed in the middle")
            << int(B::CloseAfterMail) << helo + mailFrom << QStringList{}
            << u"no answer a@example.test: connection closed by the server before the reply to "
               u"MAIL FROM"_s;
        // Two reads make one greeting. The normal commands show that HELO goes out once, and only
        // when the line is complete.
        QTest::newRow("greeting in two pieces")
            << int(B::SplitGreeting) << normalCommands(u"a@example.test"_s)
            << QStringList{kSent + u"a@example.test"_s} << u"accepted a@example.test: 250 queued"_s;
        // The greeting comes in under the bound that the next two rows pass, so the mail goes out
        // as usual.
        QTest::newRow("greeting as long as a reply may be")
            << int(B::LongGreeting) << normalCommands(u"a@example.test"_s)
            << QStringList{kSent + u"a@example.test"_s} << u"accepted a@example.test: 250 queued"_s;
        // A flooding server loses its connection, without a word, once the bound is passed.
        QTest::newRow("line without an end")
            << int(B::FloodLine) << QByteArray() << QStringList{kSendError}
            << u"refused a@example.test: reply longer than 65536 bytes"_s;
        // Here each line does end, but none ends the reply, so the bound must count the reply as a
        // whole and not line by line.
        QTest::newRow("reply without a last line")
            << int(B::FloodLines) << QByteArray() << QStringList{kSendError}
            << u"refused a@example.test: reply longer than 65536 bytes"_s;
        // 251 accepts the recipient as 250 does.
        QTest::newRow("recipient to be forwarded")
            << int(B::ForwardRcpt) << normalCommands(u"a@example.test"_s)
            << QStringList{kSent + u"a@example.test"_s} << u"accepted a@example.test: 250 queued"_s;
        QTest::newRow("replies of several lines to commands")
            << int(B::MultiLineReplies) << normalCommands(u"a@example.test"_s)
            << QStringList{kSent + u"a@example.test"_s} << u"accepted a@example.test: 250 queued"_s;
    }
    void troubledConnectionThenNext()
    {
        QFETCH(int, behaviour);
        QFETCH(QByteArray, firstCommands);
        QFETCH(QStringList, firstLines);
        QFETCH(QString, firstOutcome);
        Rig rig;
        // Behaviours are handed out by connection: the first gets the trouble, the second a normal
        // server.
        rig.peer.setBehaviours({B(behaviour), B::Normal});
        rig.send(u"a@example.test"_s, u"tekst"_s);
        rig.send(u"b@example.test"_s, u"tekst"_s);
        // Closes what is still open of the second dialogue, so that both outcomes are there to be
        // counted.
        rig.mail.endDialogue();

        QCOMPARE(rig.peer.connections(), 2);
        QCOMPARE(commands(rig.peer.received(0)), firstCommands);
        QCOMPARE(commands(rig.peer.received(1)), normalCommands(u"b@example.test"_s));
        QCOMPARE(rig.peer.messages(1).size(), 1);
        QCOMPARE(mailLines(rig.list.lines), firstLines << kSent + u"b@example.test"_s);
        QCOMPARE(connectLines(rig.list.lines), 2);
        const QStringList outcomes = outcomeTexts(rig.outcomes);
        QCOMPARE(outcomes.size(), 2);
        // anchoredPattern makes the expression cover the whole text; without it, a reason with
        // words added before or after it would pass too.
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(firstOutcome))
                     .match(outcomes[0])
                     .hasMatch(),
                 qPrintable(outcomes[0]));
        QCOMPARE(outcomes[1], u"accepted b@example.test: 250 queued"_s);
        // The peer sees its first connection closed as well, so the trouble leaves no open
        // connection behind.
        QVERIFY(!rig.peer.isOpen(0));
    }

    // The QUIT that ended the delivered mail says nothing about the next server's refusal.
    void refusedGreetingAfterADeliveredMail()
    {
        Rig rig;
        rig.peer.setBehaviours({B::Normal, B::RefuseGreeting});
        rig.send(u"a@example.test"_s, u"tekst"_s);
        rig.send(u"b@example.test"_s, u"tekst"_s);

        QCOMPARE(rig.peer.connections(), 2);
        // After the 554 greeting neither HELO nor an address is sent, only the QUIT that ends the
        // connection.
        QCOMPARE(rig.peer.received(1), QByteArray("QUIT\r\n"));
        QCOMPARE(mailLines(rig.list.lines), (QStringList{kSent + u"a@example.test"_s, kSendError}));
        QVERIFY(!rig.mail.busy());
        QCOMPARE(outcomeTexts(rig.outcomes),
                 (QStringList{u"accepted a@example.test: 250 queued"_s,
                              u"refused b@example.test: 554 peer.test no service"_s}));
        // The 554 is taken as a lasting refusal, so this mail does not count as one that may get
        // through later.
        QVERIFY(!rig.outcomes[1].mayPass());
    }

    void bodyOnTheWire_data()
    {
        // onWire is the body with doubled dots and end mark, as sent; delivered is what the peer
        // stores after taking the extra dots off again.
        QTest::addColumn<QString>("body");
        QTest::addColumn<QByteArray>("onWire");
        QTest::addColumn<QByteArray>("delivered");
        QTest::newRow("line of a single dot")
            << u"voor\r\n.\r\nna"_s << QByteArray("voor\r\n..\r\nna\r\n.\r\n")
            << QByteArray("voor\r\n.\r\nna\r\n");
        QTest::newRow("lines starting with dots")
            << u".a\r\n..b"_s << QByteArray("..a\r\n...b\r\n.\r\n") << QByteArray(".a\r\n..b\r\n");
        // A text that ends in a line break still gets the closing CR LF, so the mail delivered has
        // an empty line at its end.
        QTest::newRow("bare LF") << u"a\nb\n"_s << QByteArray("a\r\nb\r\n\r\n.\r\n")
                                 << QByteArray("a\r\nb\r\n\r\n");
        QTest::newRow("bare CR") << u"a\rb"_s << QByteArray("a\r\nb\r\n.\r\n")
                                 << QByteArray("a\r\nb\r\n");
        // Line ends have to be made CR LF before dots are doubled. In the other order this dot
        // would not be seen as the start of a line, and the server would take it for the end of
        // the mail.
        QTest::newRow("bare LF then a dot")
            << u"a\n.\nb"_s << QByteArray("a\r\n..\r\nb\r\n.\r\n") << QByteArray("a\r\n.\r\nb\r\n");
    }
    void bodyOnTheWire()
    {
        QFETCH(QString, body);
        QFETCH(QByteArray, onWire);
        QFETCH(QByteArray, delivered);
        Rig rig;
        rig.send(u"a@example.test"_s, body);

        const Wire w = wire(rig.peer.received(0));
        QCOMPARE(w.body, onWire);
        QList<QByteArray> names;
        for (const QByteArray &h : w.headers)
            names << h.left(h.indexOf(':'));
        // A plain text gets exactly these five headers in this order, without any MIME header. A
        // folded line would show up here as an extra name.
        QCOMPARE(names, (QList<QByteArray>{"DATE", "FROM", "TO", "SUBJECT", "Message-ID"}));
        QCOMPARE(rig.peer.messages(0).size(), 1);
        // The empty line is part of the comparison, so the body must match from its very first
        // byte and not only at its end.
        QVERIFY(rig.peer.messages(0).constFirst().endsWith(
            QByteArray(QByteArray("\r\n\r\n") + delivered)));
        QCOMPARE(mailLines(rig.list.lines), QStringList{kSent + u"a@example.test"_s});
    }

    void mimeWhenNeeded_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        // Besides the é and the cup, this body has a literal "=" and a blank before a line end,
        // two things quoted-printable has to encode even though they are ASCII.
        QTest::newRow("non-ASCII body")
            << u"wijziging inhoud HTML-pagina"_s << u"Café = ☕ \r\nregel twee"_s;
        // The 40 letters alone take 80 bytes in UTF-8, too many for one encoded word, so the
        // subject has to be spread over several. The emoji takes 4 bytes, which must stay together
        // in one word.
        QTest::newRow("long non-ASCII subject") << QString(40, u'é') + u" 🙂"_s << u"plain"_s;
        // Plain ASCII, but one line of 1200 characters where a mail line may have 998, so only the
        // soft breaks of quoted-printable can carry it.
        QTest::newRow("body line over 998") << u"onderwerp"_s << QString(1200, u'x');
        QTest::newRow("bare LF and CR in a non-ASCII body")
            << u"onderwerp"_s << u"Café\nregel twee\rregel drie\n"_s;
    }
    void mimeWhenNeeded()
    {
        QFETCH(QString, subject);
        QFETCH(QString, body);
        Rig rig;
        // Changed after the Rig is made, because its constructor sets this text too.
        cu::lang::teksten().onderwerp = subject;
        rig.send(u"a@example.test"_s, body);

        const Wire w = wire(rig.peer.received(0));
        QVERIFY(w.headers.contains("MIME-Version: 1.0"));
        QVERIFY(w.headers.contains("Content-Type: text/plain; charset=UTF-8"));
        QVERIFY(w.headers.contains("Content-Transfer-Encoding: quoted-printable"));
        // The subject, unfolded and decoded word by word.
        QString gotSubject;
        // True from the SUBJECT line on through its continuation lines, which start with a blank.
        // The first line that starts otherwise belongs to the next header and ends it.
        bool inSubject = false;
        for (const QByteArray &h : w.headers) {
            if (h.startsWith("SUBJECT: "))
                inSubject = true;
            else if (!h.startsWith(' '))
                inSubject = false;
            if (!inSubject)
                continue;
            // Takes off "SUBJECT: ", which is 9 characters long, or the single blank of a
            // continuation line.
            const QByteArray v = h.mid(h.startsWith(' ') ? 1 : 9).trimmed();
            // An encoded word may be at most 75 characters long, marks included.
            QVERIFY(v.size() <= 75);
            // The mark in front is 10 characters and the "?=" behind it 2, hence the 12. Each word
            // is decoded by itself, so a character cut in two between words would come out damaged
            // and fail the comparison.
            if (v.startsWith("=?UTF-8?B?"))
                gotSubject += QString::fromUtf8(QByteArray::fromBase64(v.mid(10, v.size() - 12)));
            else
                gotSubject += QString::fromUtf8(v);
        }
        QCOMPARE(gotSubject, subject);
        for (const QByteArray &line : w.body.split('\n'))
            QVERIFY2(line.size() <= 77, line.constData()); // 76 and the CR
        QVERIFY(w.body.endsWith("\r\n.\r\n"));
        // Every line end goes out as CR LF, never as an encoded character.
        static const QRegularExpression lineEnd(u"\r\n|\r|\n"_s);
        // The 5 bytes cut off are the closing "\r\n.\r\n". In the pattern, CR LF stands before the
        // single characters; otherwise one such pair would turn into two line ends in the text
        // expected.
        QCOMPARE(QString::fromUtf8(decodeQuotedPrintable(w.body.chopped(5))),
                 QString(body).replace(lineEnd, u"\r\n"_s));
        QCOMPARE(mailLines(rig.list.lines), QStringList{kSent + u"a@example.test"_s});
    }

    // A line break in a value that goes into a command or a header would let it add commands or
    // headers of its own; NUL would cut it short for a server in C; an address outside ASCII would
    // be garbled without SMTPUTF8. Such a mail is refused before any connection; only a value of
    // the settings, which the administrator can mend, lets it pass later.
    void unsafeValueRefusedBeforeConnecting_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("mayPass");
        const QString a = u"a@example.test"_s;
        const QString d = u"example.test"_s;
        const QString s = u"onderwerp"_s;
        const QString t = u"tekst"_s;
        const QString address = u"the recipient address holds a control character"_s;
        // Put into the command unchanged, this value would close the address and add a second RCPT
        // TO line for another recipient.
        QTest::newRow("address") << u"a@example.test>\r\nRCPT TO: <b@example.test"_s << d << kFrom
                                 << s << t << address << false;
        QTest::newRow("domain") << a << u"example.test\nMAIL FROM: <x@y>"_s << kFrom << s << t
                                << u"the domain holds a control character"_s << true;
        QTest::newRow("sender") << a << d << u"sender@example.test\r"_s << s << t
                                << u"the sender holds a control character"_s << true;
        // The _s literal takes its length from the compiler, so the text after the NUL is really
        // part of the value. The same goes for the rows with NUL in the subject and the text.
        QTest::newRow("NUL in the address")
            << u"nul\0addr@example.org"_s << d << kFrom << s << t << address << false;
        QTest::newRow("tab in the domain") << a << u"example\t.test"_s << kFrom << s << t
                                           << u"the domain holds a control character"_s << true;
        QTest::newRow("DEL in the sender") << a << d << u"sender\x7f@example.test"_s << s << t
                                           << u"the sender holds a control character"_s << true;
        // U+0085 is outside ASCII as well, but the reason expected is the control character, so
        // that check has to come first.
        QTest::newRow("C1 control in the address")
            << u"a\u0085@example.test"_s << d << kFrom << s << t << address << false;
        QTest::newRow("address outside ASCII")
            << u"jos\u00e9@example.test"_s << d << kFrom << s << t
            << u"the recipient address holds a character outside ASCII"_s << false;
        QTest::newRow("sender outside ASCII")
            << a << d << u"jos\u00e9@example.test"_s << s << t
            << u"the sender holds a character outside ASCII"_s << true;
        QTest::newRow("domain outside ASCII")
            << a << u"ex\u00e4mple.test"_s << kFrom << s << t
            << u"the domain holds a character outside ASCII"_s << true;
        const QString subject = u"the subject holds a control character"_s;
        QTest::newRow("CR LF in the subject")
            << a << d << kFrom << u"onderwerp\r\nBcc: x@y"_s << t << subject << false;
        QTest::newRow("LF in the subject")
            << a << d << kFrom << u"onder\nwerp"_s << t << subject << false;
        QTest::newRow("NUL in the subject")
            << a << d << kFrom << u"onder\0werp"_s << t << subject << false;
        QTest::newRow("NUL in the text")
            << a << d << kFrom << s << u"tek\0st"_s << u"the text holds a NUL character"_s << false;
    }
    void unsafeValueRefusedBeforeConnecting()
    {
        QFETCH(QString, address);
        QFETCH(QString, domain);
        QFETCH(QString, sender);
        QFETCH(QString, subject);
        QFETCH(QString, body);
        QFETCH(QString, reason);
        QFETCH(bool, mayPass);
        Rig rig;
        cu::settings::instellingen().domain = domain;
        cu::settings::instellingen().afzender = sender;
        // Goes past Rig::send in order to give the subject with the mail itself instead of through
        // the language texts.
        rig.mail.send({address, subject, body, {}});
        cu::Wacht(15);

        QCOMPARE(rig.peer.connections(), 0);
        // The whole list is compared, connection lines included: a refusal before connecting
        // leaves just the one failure line.
        QCOMPARE(rig.list.lines, QStringList{kSendError});
        QVERIFY(rig.sandbox.boxes.boxes.isEmpty());
        QVERIFY(!rig.mail.busy());
        QCOMPARE(rig.outcomes.size(), 1);
        QCOMPARE(rig.outcomes[0].kind, MailOutcome::Kind::Refused);
        QCOMPARE(rig.outcomes[0].describe(), reason);
        QCOMPARE(rig.outcomes[0].mayPass(), mayPass);
    }

    // A refused connection ends the wait at once, with the socket's reason and the box.
    void refusedConnectionGivesTheBoxAtOnce()
    {
        Rig rig;
        // A port nobody listens on, nor can meanwhile: the attempt is refused.
        const cu::test::ClosedPort closed;
        // The closed object stays alive to the end of the test and keeps the port from being
        // taken. The listen below proves this, as it has to fail.
        const quint16 port = closed.port();
        QVERIFY(port != 0);
        QVERIFY(!QTcpServer().listen(QHostAddress::LocalHost, port));
        const QDateTime start = rig.sandbox.clock.exact();
        // The last argument allows 30 s of waiting; the refusal has to end that wait early, which
        // the 5 s bound below checks on the virtual clock.
        QCOMPARE(rig.mail.ConnectSocket(rig.mail.dsSocket1(), port, u"127.0.0.1"_s, 30),
                 Result::Failed);
        const qint64 waited = start.msecsTo(rig.sandbox.clock.exact());
        QVERIFY2(waited < 5000, QByteArray::number(waited).constData());
        // ConnectSocket only reports its result. The box and the progress line come from send,
        // which is why both are counted once although two attempts were made.
        QVERIFY(rig.sandbox.boxes.boxes.isEmpty());

        cu::settings::instellingen().mailserver = u"127.0.0.1:"_s + QString::number(port);
        const QDateTime sent = rig.sandbox.clock.exact();
        // An empty mail is enough here, since the connection fails before any of its values is
        // used. No Wacht follows, because the refusal is already dealt with when send returns.
        rig.mail.send({});
        QVERIFY(sent.msecsTo(rig.sandbox.clock.exact()) < 5000);
        QCOMPARE(rig.sandbox.boxes.boxes.size(), 1);
        QCOMPARE(rig.sandbox.boxes.boxes[0].text, u"fout bij het verbinden met de mailserver"_s);
        QCOMPARE(rig.sandbox.boxes.boxes[0].title, u"Controleer URL"_s);
        QCOMPARE(rig.list.lines.size(), 1);
        QVERIFY2(QRegularExpression(u"^2110\\d=>\\S"_s).match(rig.list.lines[0]).hasMatch(),
                 qPrintable(rig.list.lines[0]));
        // The direct attempt is given up by the next one; the refusal is known at once.
        QCOMPARE(rig.outcomes.size(), 2);
        QCOMPARE(rig.outcomes[1].kind, MailOutcome::Kind::NoConnection);
        // section takes what follows the first "=>", so the outcome and the progress line must
        // give the same reason.
        QCOMPARE(rig.outcomes[1].describe(),
                 u"no connection: "_s + rig.list.lines[0].section(u"=>"_s, 1));
        QVERIFY(rig.outcomes[1].mayPass());
    }

    // A stop signal while the connect-failure box is up hangs up (as the window's stop does)
    // before the attempt's outcome is given: it stays no connection, with the socket's reason.
    void stopDuringTheConnectFailureBox()
    {
        Rig rig;
        const cu::test::ClosedPort closed;
        const quint16 port = closed.port();
        QVERIFY(port != 0);
        cu::settings::instellingen().mailserver = u"127.0.0.1:"_s + QString::number(port);
        // Runs while the box would be on the screen, in other words in the middle of the failed
        // send. hangUp comes before endProgram, the order in which a stop reaches the transport.
        rig.sandbox.boxes.onShow = [&](const QString &, const QString &) {
            rig.mail.hangUp();
            cu::endProgram(int(cu::ExitStatus::Signalled));
        };
        rig.send(u"a@example.test"_s, u"tekst"_s);

        QCOMPARE(rig.sandbox.boxes.boxes.size(), 1);
        // Exactly one outcome: the hang-up must neither add a second one nor turn this one into a
        // mail that was stopped.
        QCOMPARE(rig.outcomes.size(), 1);
        QCOMPARE(rig.outcomes[0].kind, MailOutcome::Kind::NoConnection);
        QCOMPARE(rig.outcomes[0].describe(), u"no connection: Connection refused"_s);
    }

    void requestFailingAtOnce_data()
    {
        QTest::addColumn<QString>("server");
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks") << u"   "_s;
    }
    void requestFailingAtOnce()
    {
        QFETCH(QString, server);
        Rig rig;
        cu::settings::instellingen().mailserver = server;
        // The number of times the sandbox's pump has run. Finding it unchanged at the end proves
        // that neither attempt waited at all.
        const int passes = rig.sandbox.pump.passes();
        QCOMPARE(rig.mail.ConnectSocket(rig.mail.dsSocket1(), 25, server, 30),
                 Result::RequestFailed);
        rig.mail.send({});
        QCOMPARE(rig.sandbox.pump.passes(), passes);
        QCOMPARE(rig.sandbox.boxes.boxes.size(), 1);
        // Two attempts, one line: only send reports the failure, just as only send shows the box.
        QCOMPARE(rig.list.lines, QStringList{u"21040=>no host given"_s});
        // A setting of blanks is left as it was typed and not trimmed in place.
        QCOMPARE(cu::settings::instellingen().mailserver, server);
        // Only the last outcome is compared, as the direct call before it may have left one too.
        // The blank before the first colon is the place of the empty recipient.
        QCOMPARE(outcomeTexts(rig.outcomes).constLast(),
                 u"no connection : no connection: no host given"_s);
    }

    void portOutOfRange_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("bad");
        QTest::newRow("port 25") << u"mail.example.test:25"_s << false;
        QTest::newRow("no port") << u"mail.example.test"_s << false;
        // Several colons without brackets are an address as a whole, so the final 1 is not read as
        // a port. With brackets, only what follows the closing one counts.
        QTest::newRow("IPv6 literal") << u"::1"_s << false;
        QTest::newRow("bracketed IPv6 literal") << u"[::1]"_s << false;
        QTest::newRow("bracketed IPv6 literal, port 25") << u"[::1]:25"_s << false;
        QTest::newRow("bracketed IPv6 literal, port 0") << u"[::1]:0"_s << true;
        QTest::newRow("bracketed IPv6 literal, port 65536") << u"[::1]:65536"_s << true;
        // A port that is not made of digits does not count as out of range; the whole text is then
        // left to be looked up as a host.
        QTest::newRow("not digits") << u"mail.example.test:smtp"_s << false;
        QTest::newRow("port 0") << u"127.0.0.1:0"_s << true;
        QTest::newRow("port 65536") << u"127.0.0.1: 65536 "_s << true;
        // Refused for its length, although its value would be 25.
        QTest::newRow("six digits") << u"127.0.0.1:000025"_s << true;
    }
    // A port out of range is refused as such before any connection, not looked up as a host.
    void portOutOfRange()
    {
        QFETCH(QString, server);
        QFETCH(bool, bad);
        QCOMPARE(cu::mail::namesBadPort(server), bad);
        // The good names end here, so the test never looks up mail.example.test or connects to
        // port 25.
        if (!bad)
            return;
        Rig rig;
        cu::settings::instellingen().mailserver = server;
        rig.mail.send({});
        QVERIFY(rig.sandbox.boxes.boxes.isEmpty());
        QCOMPARE(rig.outcomes.size(), 1);
        QCOMPARE(rig.outcomes[0].kind, MailOutcome::Kind::Refused);
        QCOMPARE(rig.outcomes[0].describe(),
                 u"mailserver "_s + server + u": the port is not a number from 1 to 65535"_s);
    }

    // An IPv6 address is written in brackets when a port follows, as in a web address.
    void bracketedIPv6Server_data()
    {
        QTest::addColumn<QString>("form");
        QTest::newRow("[::1]:PORT") << u"[::1]:%1"_s;
        // The blanks have to be taken off before the brackets and the port are looked for.
        QTest::newRow("blanks around") << u" [::1]:%1 "_s;
        QTest::newRow("written out") << u"[0:0:0:0:0:0:0:1]:%1"_s;
    }
    void bracketedIPv6Server()
    {
        QFETCH(QString, form);
        Rig rig;
        // A second peer, on the IPv6 loopback address; the Rig's own peer listens elsewhere and
        // stays unused. The test therefore needs a machine that has ::1.
        Peer peer(QHostAddress(QHostAddress::LocalHostIPv6));
        cu::settings::instellingen().mailserver = form.arg(peer.port());
        rig.send(u"a@example.test"_s, u"Pagina gewijzigd"_s);
        QCOMPARE(outcomeTexts(rig.outcomes), QStringList{u"accepted a@example.test: 250 queued"_s});
        QCOMPARE(peer.connections(), 1);
        // Shows that the port was read after the closing bracket and not after one of the colons
        // within the address.
        QCOMPARE(rig.mail.dsSocket1().remotePort(), int(peer.port()));
        QVERIFY(rig.sandbox.boxes.boxes.isEmpty());
    }

    // A line that begins after a soft line break is a line on the wire too: its dot is doubled.
    void dotAfterASoftLineBreakIsStuffed()
    {
        Rig rig;
        // The é brings in quoted-printable. With 75 letters and the "=" of a soft break, the line
        // is at its limit of 76, so the break falls just before the dot and ".na" starts a new
        // line on the wire.
        const QString body = u"Caf\u00e9\r\n"_s + QString(75, u'x') + u".na"_s;
        rig.send(u"a@example.test"_s, body);

        const Wire w = wire(rig.peer.received(0));
        QVERIFY(w.headers.contains("Content-Transfer-Encoding: quoted-printable"));
        QVERIFY2(w.body.contains("=\r\n..na\r\n"), w.body.constData());
        QCOMPARE(rig.peer.messages(0).size(), 1);
        const QByteArray text = rig.peer.messages(0).constFirst();
        // The peer has already taken off the doubled dot, so decoding its message gives the text
        // back. The extra line end is the one sent before the end mark.
        QCOMPARE(QString::fromUtf8(decodeQuotedPrintable(text.mid(text.indexOf("\r\n\r\n") + 4))),
                 body + u"\r\n"_s);
    }

    // The verdict on a mail text may take its time; without one the mail may have been stored,
    // so it is never sent again. The next mail waits for the verdict.
    void verdictAfterTheMailText_data()
    {
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<QString>("stop"); // "", "end" (Stoppen) or "hang up" (a stop signal)
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("minWait"); // seconds from the mail's start to its outcome
        QTest::addColumn<int>("maxWait");
        // Comes later than the 15 s that Rig::send waits, so endDialogue has to go on waiting
        // instead of giving the mail up.
        QTest::newRow("verdict after 20 s") << int(B::SlowVerdict) << QString()
                                            << u"accepted a@example.test: 250 queued"_s << 20 << 21;
        QTest::newRow("no verdict")
            << int(B::NoVerdict) << QString()
            << u"maybe delivered a@example.test: no reply to the mail text within 600 s"_s << 600
            << 601;
        // The connection closes after the end mark was sent, so the server may have stored the
        // mail. That is why the outcome is "maybe delivered" and not "no answer", as it is for a
        // close after MAIL FROM.
        QTest::newRow("closed without a verdict")
            << int(B::CloseAfterDot) << QString()
            << u"maybe delivered a@example.test: connection closed by the server before the "
               u"reply to the mail text"_s
            << 0 << 1;
        QTest::newRow("program ends while waiting")
            << int(B::NoVerdict) << u"end"_s
            << u"maybe delivered a@example.test: stopped while waiting for the reply to the mail "
               u"text"_s
            << 100 << 101;
        QTest::newRow("stop signal while waiting")
            << int(B::NoVerdict) << u"hang up"_s
            << u"maybe delivered a@example.test: stopped while waiting for the reply to the mail "
               u"text"_s
            << 100 << 101;
    }
    void verdictAfterTheMailText()
    {
        QFETCH(int, behaviour);
        QFETCH(QString, stop);
        QFETCH(QString, outcome);
        QFETCH(int, minWait);
        QFETCH(int, maxWait);
        Rig rig;
        rig.peer.setBehaviours({B(behaviour), B::Normal});
        // On loopback the end mark goes out within a second of virtual time.
        const QDateTime start = rig.sandbox.clock.exact();
        QDateTime decided;
        QObject::connect(&rig.mail, &MailTransport::finished,
                         [&] { decided = rig.sandbox.clock.exact(); });
        // 100000 ms is the 100 s of the two stop rows: long after the end mark went out and long
        // before the 600 s are over.
        if (!stop.isEmpty())
            rig.sandbox.pump.after(100000, [&] {
                // A stop signal hangs up the transport first, while "end" only ends the program.
                // Both must lead to the same outcome.
                if (stop == u"hang up")
                    rig.mail.hangUp();
                cu::endProgram(int(cu::ExitStatus::Signalled));
            });
        rig.send(u"a@example.test"_s, u"tekst"_s);
        rig.mail.endDialogue();
        // Taken before the second mail is sent, as every further outcome overwrites decided.
        const qint64 waited = start.msecsTo(decided);
        QCOMPARE(rig.peer.connections(), 1);

        QCOMPARE(outcomeTexts(rig.outcomes), QStringList{outcome});
        // One second more is allowed on top of maxWait: the row with 20 and 21 passes from 20000
        // to 22000 ms.
        QVERIFY2(waited >= minWait * 1000 && waited <= maxWait * 1000 + 1000,
                 QByteArray::number(waited).constData());
        // Holds for all rows: an accepted mail needs no second try, and one that may have been
        // stored must not get one.
        QCOMPARE(rig.outcomes[0].mayPass(), false);
        QCOMPARE(mailLines(rig.list.lines), rig.outcomes[0].delivered()
                                                ? QStringList{kSent + u"a@example.test"_s}
                                                : QStringList{});
        // The program has been told to end, so there is no next mail to try in these rows.
        if (!stop.isEmpty())
            return;
        rig.send(u"b@example.test"_s, u"tekst"_s);
        QCOMPARE(rig.peer.connections(), 2);
        QCOMPARE(outcomeTexts(rig.outcomes).constLast(), u"accepted b@example.test: 250 queued"_s);
    }

    // A mail text past the socket's bound waits for the slow reader instead of being lost.
    void wouldBlockWaitsForTheReader()
    {
        Rig rig;
        rig.peer.setBehaviours({B::SlowReader});
        // The 3000 lines make 307890 characters, each line ASCII and far below 998, so the text
        // goes out unencoded and can be compared byte for byte.
        QString body;
        for (int i = 0; i < 3000; ++i)
            body += u"regel %1 "_s.arg(i) + QString(90, u'x') + u"\r\n"_s;
        QVERIFY(body.size() > 4 * Socket::kSendLimit);
        // readyToSend proves that the send was really held up at least once; without it the test
        // could pass on a text that went out in one go.
        QSignalSpy ready(&rig.mail.dsSocket1(), &Socket::readyToSend);
        // The reader resumes after 5 s, well within the 30 s after which a held-up send is given
        // up.
        rig.sandbox.pump.after(5000, [&] { rig.peer.resumeReading(); });
        rig.send(u"a@example.test"_s, body);

        QVERIFY(ready.count() >= 1);
        QCOMPARE(rig.peer.messages(0).size(), 1);
        QVERIFY(rig.peer.messages(0).constFirst().endsWith(
            QByteArray("\r\n\r\n" + body.toUtf8() + "\r\n")));
        QCOMPARE(mailLines(rig.list.lines), QStringList{kSent + u"a@example.test"_s});
    }

    // A socket error's reason by its number: the log's SendData line gives it in English in both
    // languages, whatever words the failure came with (Qt's own follow the translation it has
    // loaded); the window's line in the language set, with Qt's words for the errors the
    // program does not word itself, their common ones in that language.
    void socketReasons_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("qtSaid"); // none where null
        QTest::addColumn<QString>("reason");
        // Qt's errors are numbered from this base, apart from the socket's own numbers. As Qt
        // counts its unknown error as -1, that one lies just below the base and has to be
        // recognised as well.
        const int base = Socket::kQtErrorBase;
        QTest::newRow("would block")
            << Socket::kWouldBlock << true << QString() << u"operation would block"_s;
        QTest::newRow("would block, in Dutch")
            << Socket::kWouldBlock << false << QString() << u"de bewerking zou blokkeren"_s;
        QTest::newRow("not connected")
            << Socket::kNotConnected << true << QString() << u"not connected"_s;
        QTest::newRow("refused") << base + QAbstractSocket::ConnectionRefusedError << true
                                 << QString() << u"Connection refused"_s;
        // The program has words of its own for this error, and they win over what Qt said.
        QTest::newRow("refused, in Dutch, whatever Qt said")
            << base + QAbstractSocket::ConnectionRefusedError << false << u"iets"_s
            << u"verbinding geweigerd"_s;
        QTest::newRow("closed by the server")
            << base + QAbstractSocket::RemoteHostClosedError << true << QString()
            << u"the remote host closed the connection"_s;
        QTest::newRow("Qt's unknown error") << base + QAbstractSocket::UnknownSocketError << true
                                            << QString() << u"unknown socket error"_s;
        QTest::newRow("Qt's common words") << base + QAbstractSocket::NetworkError << true
                                           << u"Network unreachable"_s << u"Network unreachable"_s;
        // For this error Qt's words are used, but they are known English ones and so come out in
        // Dutch.
        QTest::newRow("Qt's common words, in Dutch")
            << base + QAbstractSocket::NetworkError << false << u"Network unreachable"_s
            << u"het netwerk is onbereikbaar"_s;
        // Words that are not known are passed on unchanged, whatever language they are in.
        QTest::newRow("Qt's other words, in Dutch") << base + QAbstractSocket::NetworkError << false
                                                    << u"Netzwerkfehler"_s << u"Netzwerkfehler"_s;
    }
    void socketReasons()
    {
        QFETCH(int, number);
        QFETCH(bool, english);
        QFETCH(QString, qtSaid);
        QFETCH(QString, reason);
        // The language set does not decide: the one asked does.
        cu::lang::setReasonLanguage(english ? u"NL"_s : u"EN"_s);
        // QCOMPARE returns from the function when it fails; the guard puts English back in that
        // case too, so later tests still find the language they expect.
        const auto back = qScopeGuard([] { cu::lang::setReasonLanguage(u"EN"_s); });
        // A null qtSaid stands for a failure that came without words and becomes an absent value,
        // which is not the same as an empty text.
        QCOMPARE(
            Socket::reason(number, english, qtSaid.isNull() ? std::nullopt : std::optional(qtSaid)),
            reason);
    }

    // A send that cannot go on gives up instead of hanging the run.
    void blockedSendIsBounded_data()
    {
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QString>("taal");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("reader never resumes")
            << false << u"EN"_s << u"SendData Error: not ready to send within 30 seconds"_s
            << u"send failed a@example.test: not ready to send within 30 seconds"_s;
        // The log's line is English in both languages; the failure line is not.
        QTest::newRow("reader never resumes, in Dutch")
            << false << u"NL"_s << u"SendData Error: not ready to send within 30 seconds"_s
            << u"send failed a@example.test: niet klaar om te verzenden binnen 30 seconden"_s;
        // Dropped while waiting, or between two pieces: either way the send gives up.
        QTest::newRow("connection dropped")
            << true << u"EN"_s << u"SendData Error: "_s << QString();
    }
    void blockedSendIsBounded()
    {
        QFETCH(bool, drop);
        QFETCH(QString, taal);
        QFETCH(QString, logLine);
        QFETCH(QString, outcome);
        // Set before the Rig is made and put back by the guard below, even when a check fails
        // halfway.
        cu::lang::setReasonLanguage(taal);
        const auto english = qScopeGuard([] { cu::lang::setReasonLanguage(u"EN"_s); });
        Rig rig;
        rig.peer.setBehaviours({B::SlowReader});
        if (drop)
            rig.sandbox.pump.after(5000, [&] { rig.peer.dropConnections(); });
        const QDateTime start = rig.sandbox.clock.exact();
        // More than the sender's kernel buffer can hold; the peer's window is a few kilobytes.
        QFile wmem(u"/proc/sys/net/ipv4/tcp_wmem"_s);
        // 4 MiB, used when the system's own limit cannot be read.
        qint64 kernelBuffer = 4 << 20;
        // The line holds the least, the usual and the largest size of the send buffer, separated
        // by tabs. simplified turns those into blanks, so value(2) is the largest.
        if (wmem.open(QIODevice::ReadOnly))
            kernelBuffer = wmem.readAll().simplified().split(' ').value(2).toLongLong();
        const QString line = QString(98, u'x') + u"\r\n"_s;
        // Each line is 100 bytes, so this is the full buffer plus 2000000 bytes. With 4 MiB that
        // makes 61943 lines, or 6194300 bytes, so the send is sure to get stuck.
        rig.send(u"a@example.test"_s, line.repeated(kernelBuffer / 100 + 20000));

        const QStringList log = cu::test::logTexts();
        // Only the start of the log line is compared, because the reason for a dropped connection
        // depends on the moment at which it was noticed.
        QVERIFY2(std::any_of(log.begin(), log.end(),
                             [&](const QString &l) { return l.startsWith(logLine); }),
                 qPrintable(log.join(u'|')));
        // Without a drop the send has to use its full 30 s; giving up sooner would lose mails to a
        // server that is merely slow.
        if (!drop)
            QVERIFY(start.msecsTo(rig.sandbox.clock.exact()) >= 30000);
        QCOMPARE(mailLines(rig.list.lines), QStringList{});
        rig.mail.endDialogue();
        QCOMPARE(rig.outcomes.size(), 1);
        // The text never got out completely, so the server cannot have stored the mail and a later
        // try may not deliver it twice. This is the opposite of the "maybe delivered" rows.
        QVERIFY(!rig.outcomes[0].delivered() && rig.outcomes[0].mayPass());
        // Left out for the dropped connection, whose reason varies and whose row therefore has no
        // outcome text.
        if (!drop)
            QCOMPARE(outcomeText(rig.outcomes[0]), outcome);
    }
};

// Gives the tests an event loop without a window system. That is enough here, as boxes are
// recorded by the sandbox and not drawn.
QTEST_GUILESS_MAIN(TestMailTransport)
#include "tst_mailtransport.moc"
