/*
 * Scans page bytes forward one token at a time and writes what it passes to a TCopyOutput. The
 * constructor cuts the input at the first byte 0, loads the first window and reads the first
 * token. Each scanning loop stops at FWindowEnd and calls LoadWindow to move the window on, until
 * the window end is the input end. TCopyOutput counts every byte written and, after Keep, also
 * stores them so that Kept can slice them by output position.
 */
#include "html/CopyParser.h"

#include "core/AnsiCodec.h"
#include "core/Exception.h"

#include <algorithm>
#include <cstring>

namespace {

bool IsIdentifierStart(unsigned char b)
{
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_';
}

bool IsIdentifierChar(unsigned char b)
{
    return IsIdentifierStart(b) || (b >= '0' && b <= '9');
}

// A token that is always a single byte and can be found with a plain byte search.
bool IsSingleByteToken(int token)
{
    // For example, '<' (60) qualifies. Letters, digits, '_' and the codes 0 to 32 (end of input,
    // identifier, blanks) do not.
    return token > 32 && token <= 255 && !IsIdentifierChar(static_cast<unsigned char>(token));
}

} // namespace

void TCopyOutput::Keep()
{
    FKeeping = true;
    // Kept maps output positions onto FKept through this start position.
    FKeptFrom = FPosition;
    FKept.truncate(0);
}

void TCopyOutput::Drop()
{
    FKeeping = false;
    FKept.truncate(0);
}

QByteArrayView TCopyOutput::Kept(qsizetype from, qsizetype count) const
{
    // For example, with FKeptFrom 100 and 50 kept bytes, Kept(120, 40) gives bytes 20..50, which
    // is 30 bytes. Kept(90, 5) clamps to 0..0 and is empty.
    const qsizetype first = std::clamp<qsizetype>(from - FKeptFrom, 0, FKept.size());
    const qsizetype last = std::clamp<qsizetype>(from - FKeptFrom + count, first, FKept.size());
    return QByteArrayView(FKept).sliced(first, last - first);
}

TCopyParser::TCopyParser(QByteArrayView input, TCopyOutput& output, qsizetype bufferSize)
    : FOutput(output), FStart(input.data()), FBufferSize(bufferSize)
{
    // An empty view may have null data, so memchr is not called on it.
    const void* zero = input.isEmpty() ? nullptr : std::memchr(FStart, 0, input.size());
    FEnd = zero ? static_cast<const char*>(zero) : FStart + input.size();
    FPos = FStart;
    FTokenStart = FStart;
    FWindowEnd = FStart;
    // Empty input leaves FWindowEnd == FEnd == FStart, so the first token is toEndOfInput.
    if (FEnd > FStart)
        LoadWindow();
    SkipBlanks(true);
    ReadToken();
}

// The scan buffer is refilled from the current position; when the rest of the input does not
// fit, the buffer ends after its last line feed, so no token is ever split between fills.
void TCopyParser::LoadWindow()
{
    if (FEnd - FPos <= FBufferSize) {
        FWindowEnd = FEnd;
        return;
    }
    // Only the first FBufferSize bytes from FPos are searched. For example, with size 8 and rest
    // "ab\ncdefghij", the window ends after "ab\n". A size of 0 or less finds nothing and throws.
    const auto size = static_cast<size_t>(std::max<qsizetype>(FBufferSize, 0));
    const void* lastLineFeed = size ? memrchr(FPos, '\n', size) : nullptr;
    if (!lastLineFeed)
        throw Exception(QStringLiteral("Line too long"));
    FWindowEnd = static_cast<const char*>(lastLineFeed) + 1;
}

void TCopyParser::SkipBlanks(bool copy)
{
    for (;;) {
        const char* blanks = FPos;
        while (FPos < FWindowEnd && static_cast<unsigned char>(*FPos) <= ' ')
            ++FPos;
        if (copy && FPos > blanks)
            FOutput.Write(blanks, FPos - blanks);
        // The loop returns on a non-blank byte or at input end. Otherwise the window ran out
        // inside blanks, so it is refilled and the skip goes on.
        if (FPos < FWindowEnd || FWindowEnd == FEnd)
            return;
        LoadWindow();
    }
}

// Reads the token at the scan position; blanks have been skipped.
void TCopyParser::ReadToken()
{
    FTokenStart = FPos;
    // After SkipBlanks this happens only at input end, because SkipBlanks returns at a window end
    // only when it is FEnd.
    if (FPos == FWindowEnd) {
        FToken = toEndOfInput;
        return;
    }
    const auto first = static_cast<unsigned char>(*FPos++);
    if (IsIdentifierStart(first)) {
        while (FPos < FWindowEnd && IsIdentifierChar(static_cast<unsigned char>(*FPos)))
            ++FPos;
        FToken = toIdentifier;
    } else {
        // The token code is the byte itself, e.g. '<' gives 60.
        FToken = first;
    }
}

int TCopyParser::NextToken()
{
    SkipBlanks(true);
    ReadToken();
    if (FPos > FTokenStart)
        FOutput.Write(FTokenStart, FPos - FTokenStart);
    return FToken;
}

int TCopyParser::SkipToken(bool copyBlanks)
{
    SkipBlanks(copyBlanks);
    ReadToken();
    return FToken;
}

QByteArrayView TCopyParser::SkipToToken(int token)
{
    // The returned view starts at the scan position, so blanks before the first token are
    // included.
    const char* from = FPos;
    if (!IsSingleByteToken(token)) {
        do {
            SkipBlanks(false);
            ReadToken();
        } while (FToken != token && FToken != toEndOfInput);
        return QByteArrayView(from, FTokenStart - from);
    }
    // The byte cannot occur inside an identifier, so its first occurrence is the token.
    for (;;) {
        const void* found = FPos < FWindowEnd ? std::memchr(FPos, token, FWindowEnd - FPos) : nullptr;
        if (found) {
            FTokenStart = static_cast<const char*>(found);
            FPos = FTokenStart + 1;
            FToken = token;
            return QByteArrayView(from, FTokenStart - from);
        }
        // Not found in this window: the whole window is passed over and the next one starts where
        // it ended.
        FPos = FWindowEnd;
        if (FWindowEnd == FEnd)
            break;
        LoadWindow();
    }
    FTokenStart = FPos;
    FToken = toEndOfInput;
    return QByteArrayView(from, FPos - from);
}

int TCopyParser::CopyToToken(int token)
{
    if (!IsSingleByteToken(token)) {
        while (FToken != token && FToken != toEndOfInput)
            NextToken();
        return FToken;
    }
    // The token is already current, so nothing is copied, just as the NextToken loop would not
    // run.
    if (FToken == token || FToken == toEndOfInput)
        return FToken;
    for (;;) {
        const void* found = FPos < FWindowEnd ? std::memchr(FPos, token, FWindowEnd - FPos) : nullptr;
        // The copy runs through the found byte, since NextToken also copies the token itself.
        const char* stop = found ? static_cast<const char*>(found) + 1 : FWindowEnd;
        FOutput.Write(FPos, stop - FPos);
        FPos = stop;
        if (found) {
            FTokenStart = FPos - 1;
            FToken = token;
            return FToken;
        }
        if (FWindowEnd == FEnd)
            break;
        LoadWindow();
    }
    FTokenStart = FPos;
    FToken = toEndOfInput;
    return FToken;
}

QString TCopyParser::TokenString() const
{
    return FromAnsi(TokenBytes());
}

int TCopyParser::SourceLine() const
{
    // Line feeds are counted from the input start each call, so cost grows with the position. For
    // example, FPos after "a\nb" gives 2.
    return 1 + int(std::count(FStart, FPos, '\n'));
}
