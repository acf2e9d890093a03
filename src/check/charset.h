#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// The one decision of the charset a page's bytes are in, for the diff of its bytes and for its
// compared text.
namespace cu::check
{

// Who reads the bytes, and so what names their charset.
enum class CharsetRule {
    // The diff of the bytes, as it always read them: a UTF-16 byte-order mark, then a charset the
    // server names that Qt decodes, other than UTF-8. No <meta>: without a rule, every mail
    // stays as it was.
    Bytes,
    // The compared text: the server's charset where libxml2 reads it, then a byte-order mark,
    // then <meta charset>.
    Text,
};

struct PageCharset {
    QByteArray name;
    qsizetype skip = 0;   // the bytes of its byte-order mark
    bool guessed = false; // named by nothing: UTF-8 when the bytes are valid UTF-8, else Latin-1
};

// The charset of a page's bytes; server is what the HTTP header named, or empty. Named by
// nothing, the bytes are UTF-8 when they are valid UTF-8, else Latin-1 when they hold no control
// characters besides TAB, LF, FF and CR (neither C0 nor DEL nor the C1 range 0x80-0x9F, which
// Latin-1 text never uses); bytes with a NUL are no text. None when they are no text.
std::optional<PageCharset> pageCharset(QByteArrayView bytes, QByteArrayView server,
                                       CharsetRule rule);

// Whether a byte is a control character that text does not hold (as pageCharset counts them).
bool isControlByte(uchar b);

bool isValidUtf8(QByteArrayView bytes);

} // namespace cu::check
