#pragma once

#include <QByteArrayView>

#include <bit>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
    qsizetype i = 0;
#ifdef __SSE2__
    // Setting bit 5 folds a letter's cases together, so the bytes that pass are a superset of
    // the possible starts; each is then compared in full.
    const __m128i folded = _mm_set1_epi8(char(first | 0x20));
    for (; i + 16 + word.size() - 1 <= text.size(); i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        for (unsigned bits = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), folded)));
             bits != 0; bits &= bits - 1)
            if (EqualsIgnoringAsciiCase(text.sliced(i + std::countr_zero(bits), word.size()), word))
                return true;
    }
#endif
    for (; i + word.size() <= text.size(); ++i)
        if (AsciiUpper(text[i]) == first && EqualsIgnoringAsciiCase(text.sliced(i, word.size()), word))
            return true;
    return false;
}
