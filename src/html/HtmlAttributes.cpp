/*
 * Splits a tag's attribute text into name and value items, lazily. SetText only stores the view
 * and marks the split stale. Every accessor first calls Split, which runs once per text. Split
 * copies a normalized form of the text into FBuffer and records each item as offsets into it. The
 * accessors then return views into FBuffer or convert them with FromAnsi. Name lookups ignore
 * ASCII case.
 */
#include "html/HtmlAttributes.h"

#include "core/AnsiCodec.h"
#include "html/ByteText.h"

#include <array>
#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

// The bytes that change how attribute text splits.
constexpr auto kSpecial = [] {
    // Exactly four bytes are special. Tabs and line breaks are ordinary here, so only a space can
    // separate attributes.
    std::array<bool, 256> special{};
    for (unsigned char c : {' ', '=', '"', '\''})
        special[c] = true;
    return special;
}();

bool IsSpecial(char c)
{
    return kSpecial[static_cast<unsigned char>(c)];
}

// The first byte in [p, end) that is one of Cs, or end; attribute text is mostly long runs
// without them.
template <char... Cs> const char* FindAnyOf(const char* p, const char* end)
{
#ifdef __SSE2__
    // Sixteen bytes are compared at a time, one compare per character in Cs. The lowest set mask
    // bit is the first match.
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hits = _mm_setzero_si128();
        ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, _mm_set1_epi8(Cs)))), ...);
        if (const int bits = _mm_movemask_epi8(hits))
            return p + std::countr_zero(unsigned(bits));
    }
#endif
    while (p < end && !((*p == Cs) || ...))
        ++p;
    return p;
}

} // namespace

void THtmlAttributes::SetText(QByteArrayView text)
{
    FText = text;
    // Items are rebuilt by the next accessor call.
    FSplit = false;
    FItems.clear();
}

int THtmlAttributes::Count() const
{
    Split();
    return int(FItems.size());
}

QString THtmlAttributes::Line(int index) const
{
    // The comma expression runs Split before FItems is indexed.
    const TItem& item = (Split(), FItems.at(index));
    const QByteArrayView name(FBuffer.constData() + item.NameStart, item.NameLength);
    if (!item.HasValue)
        return FromAnsi(name);
    const QByteArrayView value(FBuffer.constData() + item.ValueStart, item.ValueLength);
    return FromAnsi(name) + u'=' + FromAnsi(value);
}

QStringList THtmlAttributes::Lines() const
{
    QStringList lines;
    for (int i = 0; i < Count(); ++i)
        lines.append(Line(i));
    return lines;
}

QByteArrayView THtmlAttributes::NameBytes(int index) const
{
    const TItem& item = (Split(), FItems.at(index));
    // A bare attribute (no "=") gives an empty name view here, unlike Line, which returns its
    // name.
    if (!item.HasValue)
        return {};
    return QByteArrayView(FBuffer.constData() + item.NameStart, item.NameLength);
}

QByteArrayView THtmlAttributes::ValueBytes(int index) const
{
    const TItem& item = (Split(), FItems.at(index));
    // For a bare item ValueStart is its end and ValueLength is 0, so the view is empty.
    return QByteArrayView(FBuffer.constData() + item.ValueStart, item.ValueLength);
}

QString THtmlAttributes::Value(QStringView name) const
{
    // The first item whose name matches wins; later duplicates are ignored. No match gives an
    // empty string.
    return FromAnsi(ValueBytes(QByteArrayView(ToAnsi(name))));
}

QByteArrayView THtmlAttributes::ValueBytes(QByteArrayView name) const
{
    Split();
    for (const TItem& item : FItems) {
        // Bare items are skipped, so a bare attribute is never found by name.
        if (item.HasValue
            && EqualsIgnoringAsciiCase(QByteArrayView(FBuffer.constData() + item.NameStart, item.NameLength), name))
            return QByteArrayView(FBuffer.constData() + item.ValueStart, item.ValueLength);
    }
    return {};
}

void THtmlAttributes::Split() const
{
    if (FSplit)
        return;
    FSplit = true;

    // One pass over the text: a space after each closing quote splits attributes written
    // without one between them, and blanks around "=" go, inside quotes too ("src = 'a'" is
    // "src='a'"). The spaces outside quotes that remain separate the attributes.
    FBuffer.resize(FText.size() + FText.size() / 2 + 1);
    char* out = FBuffer.data();
    qsizetype size = 0;
    FSeparators.clear();
    bool afterEquals = false;
    char quote = 0;
    const char* in = FText.data();
    const char* const end = in + FText.size();
    while (in < end) {
        // A run of ordinary bytes is copied in one step. Clearing afterEquals keeps spaces that
        // come after a value's first byte.
        if (!IsSpecial(*in)) {
            const char* const runEnd = FindAnyOf<' ', '=', '"', '\''>(in, end);
            std::memcpy(out + size, in, size_t(runEnd - in));
            size += runEnd - in;
            in = runEnd;
            afterEquals = false;
            continue;
        }
        const char c = *in++;
        if (c == '=') {
            // Spaces before "=" are removed together with any separator recorded at their
            // position. For example, in "src = 'a'" the space at 3 and its separator are dropped.
            while (size > 0 && out[size - 1] == ' ') {
                --size;
                if (!FSeparators.empty() && FSeparators.back() == size)
                    FSeparators.pop_back();
            }
            out[size++] = c;
            afterEquals = true;
        } else if (c == ' ') {
            if (afterEquals)
                continue;
            // Inside quotes a space is copied but does not separate items.
            if (!quote)
                FSeparators.push_back(size);
            out[size++] = c;
        } else if (c == quote) {
            out[size++] = c;
            // The separator after a closing quote splits `a="1"b="2"` into two items.
            FSeparators.push_back(size);
            out[size++] = ' ';
            quote = 0;
            afterEquals = false;
        } else {
            // A quote of the other kind inside a quoted value is plain text, as in "it's".
            if (!quote)
                quote = c;
            out[size++] = c;
            afterEquals = false;
        }
    }

    // Each item runs from its first non-blank byte to the next separator.
    size_t separator = 0;
    qsizetype p = 0;
    while (p < size) {
        while (p < size && IsBlank(out[p]))
            ++p;
        if (p == size)
            break;
        // Separators are in ascending order, so the index only moves forward. The first separator
        // at or after p ends the item.
        while (separator < FSeparators.size() && FSeparators[separator] < p)
            ++separator;
        const qsizetype itemEnd = separator < FSeparators.size() ? FSeparators[separator] : size;
        qsizetype equals = p;
        while (equals < itemEnd && out[equals] != '=')
            ++equals;
        TItem item{};
        item.NameStart = p;
        // The next item starts past the separator byte.
        p = itemEnd + 1;
        if (equals == itemEnd) {
            item.NameLength = itemEnd - item.NameStart;
            item.ValueStart = itemEnd;
            FItems.push_back(item);
            continue;
        }
        item.NameLength = equals - item.NameStart;

        // The value loses its line breaks, in place, then its outer blanks and quotes.
        qsizetype first = equals + 1;
        // CR and LF are removed by compacting the value in place. Bytes between the new last and
        // itemEnd are left over, but no item points at them.
        qsizetype last = FindAnyOf<'\r', '\n'>(out + first, out + itemEnd) - out;
        for (qsizetype q = last; q < itemEnd; ++q)
            if (out[q] != '\r' && out[q] != '\n')
                out[last++] = out[q];
        while (first < last && IsBlank(out[first]))
            ++first;
        while (last > first && IsBlank(out[last - 1]))
            --last;
        // "a=" with nothing after it yields no item at all, neither name nor value.
        if (first == last)
            continue;
        const char open = out[first];
        // Quotes are stripped only when both ends carry the same one. `'x'` gives x, a lone `'`
        // gives an empty value, and `"a` keeps its quote.
        if ((open == '"' || open == '\'') && out[last - 1] == open) {
            // A lone quote is both the opening and the closing one.
            last = last - first >= 2 ? last - 1 : first + 1;
            ++first;
        }
        // An empty quoted value such as `""` still counts as a value.
        item.HasValue = true;
        item.ValueStart = first;
        item.ValueLength = last - first;
        FItems.push_back(item);
    }
}
