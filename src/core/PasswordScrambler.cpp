/*
 * Turns a password into groups of digits and back. Scrambling lays out a length byte followed by
 * the 8-bit text, reads the bytes as little-endian 16-bit words and prints each word plus the key
 * as five digits. Unscrambling subtracts the key from each group and keeps as many bytes as the
 * length byte gives. The one-argument forms take their key from Settings.
 */
#include "core/PasswordScrambler.h"

#include "core/AnsiCodec.h"
#include "core/Exception.h"
#include "core/ProgramSettings.h"

#include <QDateTime>

namespace {

int ProgramKey()
{
    const int key = Settings.ScrambleKey;
    // A stored key outside 0..MaxScrambleKey would break the five-digit groups, so the default is
    // used instead.
    return key >= 0 && key <= MaxScrambleKey ? key : DefaultScrambleKey;
}

} // namespace

QString ScramblePassword(const QString& password)
{
    return ScramblePassword(password, ProgramKey());
}

QString ScramblePassword(const QString& password, int key)
{
    // The text is cut to 255 bytes so that its length fits in the single length byte.
    const QByteArray text = ToAnsi(password).left(255);
    const int n = int(text.size());

    // Length byte, the text, and room for the padding below.
    QByteArray buffer(1, char(n));
    if (n == 0) {
        // An empty password still gives five groups, filled with noise from the clock.
        buffer += QByteArray::number(QDateTime::currentMSecsSinceEpoch() & 0xFFFFFFFF);
    } else {
        buffer += text;
        // Short passwords are repeated so their length does not show in the digits.
        while (buffer.size() - 1 < 10)
            buffer += text;
    }
    // w counts 16-bit words: the length byte plus the text, rounded up to a whole word, and at
    // least five. For "abc": n is 3, so max(4, 10) / 2 gives 5 words. For 12 bytes: max(14, 10) /
    // 2 gives 7 words, which is 14 bytes and 35 digits.
    const int w = std::max(n - (n % 2) + 2, 10) / 2;
    buffer.resize(std::max<qsizetype>(buffer.size(), 2 * w), '\0');

    QString result;
    result.reserve(5 * w);
    for (int i = 0; i < w; ++i) {
        const int word = static_cast<unsigned char>(buffer[2 * i]) + 256 * static_cast<unsigned char>(buffer[2 * i + 1]);
        result += QString::asprintf("%5.5d", key + word);
    }
    return result;
}

QString UnscramblePassword(const QString& scrambled)
{
    return UnscramblePassword(scrambled, ProgramKey());
}

QString UnscramblePassword(const QString& scrambled, int key)
{
    // With no groups, the length byte stays 35 and the text is all blanks, which the trimming
    // below empties.
    QByteArray buffer(36, ' ');
    buffer[0] = char(35);
    const qsizetype groups = scrambled.size() / 5;
    for (qsizetype i = 0; i < groups; ++i) {
        bool ok = false;
        const int value = scrambled.mid(5 * i, 5).toInt(&ok);
        if (!ok)
            throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(scrambled.mid(5 * i, 5)));
        // The mask undoes the addition. With key 31527, group "56362" gives word 24835, which is
        // bytes 3 and 'a', the start of "abc".
        const int word = (value - key) & 0xFFFF;
        if (buffer.size() < 2 * i + 2)
            buffer.resize(2 * i + 2, ' ');
        buffer[2 * i] = char(word & 0xFF);
        buffer[2 * i + 1] = char(word >> 8);
    }
    const int length = static_cast<unsigned char>(buffer[0]);
    if (buffer.size() < length + 1)
        buffer.resize(length + 1, ' ');
    // Blanks and control characters around the text are padding, not password.
    QByteArray text = buffer.mid(1, length);
    qsizetype begin = 0, end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ')
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ')
        --end;
    return FromAnsi(text.mid(begin, end - begin));
}
