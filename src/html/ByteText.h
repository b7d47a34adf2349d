#pragma once

#include <QByteArrayView>

// Helpers for page bytes. Blanks are the bytes up to the space (tabs, line breaks and other
// control bytes included); case folding touches ASCII letters only, as tag and attribute
// names are compared in the tag tables.

inline QByteArrayView TrimBlanks(QByteArrayView text)
{
    qsizetype first = 0, last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ')
        --last;
    return text.sliced(first, last - first);
}

inline char AsciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 32) : c;
}

inline bool EqualsIgnoringAsciiCase(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i]))
            return false;
    return true;
}

inline bool ContainsIgnoringAsciiCase(QByteArrayView text, QByteArrayView word)
{
    if (word.isEmpty())
        return true;
    const char first = AsciiUpper(word[0]);
    for (qsizetype i = 0; i + word.size() <= text.size(); ++i)
        if (AsciiUpper(text[i]) == first && EqualsIgnoringAsciiCase(text.sliced(i, word.size()), word))
            return true;
    return false;
}
