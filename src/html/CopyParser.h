#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Token codes of TCopyParser. Every byte that is neither a blank nor part of an identifier is
// a token of its own, whose code is the byte's value (33..255).
inline constexpr int toEndOfInput = 0;
inline constexpr int toIdentifier = 1;

// The scanner's text output. It counts every byte written but keeps only the bytes written
// after Keep, so a caller that needs a stretch of the text (a title) does not pay for a copy of
// the whole page.
class TCopyOutput
{
public:
    qsizetype Position() const { return FPosition; }
    void Write(const char* data, qsizetype count)
    {
        FPosition += count;
        if (FKeeping)
            FKept.append(data, count);
    }
    // Keeps the bytes written from now on, instead of any kept before.
    void Keep();
    void Drop();
    // count kept bytes from the 0-based position from on; empty where nothing was kept.
    QByteArrayView Kept(qsizetype from, qsizetype count) const;

private:
    qsizetype FPosition = 0;
    bool FKeeping = false;
    qsizetype FKeptFrom = 0;
    QByteArray FKept;
};

// A forward-only scanner over the bytes of a page, copying the text it passes to an output
// buffer. Tokens: an identifier (an ASCII letter or "_" followed by letters, digits and "_"),
// or any other single byte. Bytes 1 to 32 are blanks between tokens. A byte 0 ends the input.
//
// The scanner reads the input through a window of BufferSize bytes that always ends at a line
// start, as a fixed scan buffer would; a line that does not fit raises Exception("Line too
// long"). Callers that want no limit pass the page length plus some slack.
//
// The scanner does not own the input or the output; both must outlive it.
// Thread: used by one thread at a time; it touches no shared state.
class TCopyParser
{
public:
    // Reads the first token. Blanks before it are copied to the output, the token is not.
    TCopyParser(QByteArrayView input, TCopyOutput& output, qsizetype bufferSize);

    // Skips blanks and reads the next token, copying both to the output.
    int NextToken();
    // Skips blanks (copied only when copyBlanks) and reads the next token without copying it.
    int SkipToken(bool copyBlanks);
    // Reads tokens until one with the given code (or the end of input) is current, copying
    // nothing. Returns the bytes passed over: blanks included, the found token excluded.
    QByteArrayView SkipToToken(int token);
    // The same as calling NextToken until the given code (or the end of input) is current.
    int CopyToToken(int token);

    int Token() const { return FToken; }
    QByteArrayView TokenBytes() const { return QByteArrayView(FTokenStart, FPos - FTokenStart); }
    // The current token as text, byte for byte in the 8-bit code page.
    QString TokenString() const;
    // 1-based line of the current scan position.
    int SourceLine() const;

private:
    void LoadWindow();
    void SkipBlanks(bool copy);
    void ReadToken();

    TCopyOutput& FOutput;
    const char* FStart;
    const char* FEnd;       // end of input: the data end or the first byte 0
    const char* FWindowEnd; // end of the bytes the scan buffer holds
    const char* FPos;       // scan position, right after the current token
    const char* FTokenStart;
    qsizetype FBufferSize;
    int FToken = toEndOfInput;
};
