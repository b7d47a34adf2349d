#include "html/HtmlAttributes.h"

#include "core/AnsiCodec.h"

namespace {

// Stands for a space inside quotes while the text is cut at spaces. A byte 0 ends a page
// before it reaches the tokenizer, so it never occurs in attribute text.
constexpr char kQuotedSpace = '\0';

bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

bool IsSpace(char c)
{
    return c == ' ' || c == kQuotedSpace;
}

bool EqualsIgnoringAsciiCase(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = char(x - 32);
        if (y >= 'a' && y <= 'z')
            y = char(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

void THtmlAttributes::SetText(QByteArrayView text)
{
    FText = text;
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
    if (!item.HasValue)
        return {};
    return QByteArrayView(FBuffer.constData() + item.NameStart, item.NameLength);
}

QByteArrayView THtmlAttributes::ValueBytes(int index) const
{
    const TItem& item = (Split(), FItems.at(index));
    return QByteArrayView(FBuffer.constData() + item.ValueStart, item.ValueLength);
}

QString THtmlAttributes::Value(QStringView name) const
{
    return FromAnsi(ValueBytes(QByteArrayView(ToAnsi(name))));
}

QByteArrayView THtmlAttributes::ValueBytes(QByteArrayView name) const
{
    Split();
    for (const TItem& item : FItems) {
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
    FBuffer.clear();

    // Mark the quoted stretches, so that only spaces outside quotes separate attributes. A
    // space after each closing quote splits attributes written without one between them.
    QByteArray text;
    text.reserve(FText.size() + 8);
    char quote = 0;
    for (char c : FText) {
        if (quote) {
            if (c == quote) {
                text += c;
                text += ' ';
                quote = 0;
            } else {
                text += c == ' ' ? kQuotedSpace : c;
            }
        } else {
            if (c == '"' || c == '\'')
                quote = c;
            text += c;
        }
    }

    // Blanks around "=" go, inside quotes too: "src = 'a'" is "src='a'".
    qsizetype kept = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '=') {
            while (kept > 0 && IsSpace(text[kept - 1]))
                --kept;
            text[kept++] = c;
            while (i + 1 < text.size() && IsSpace(text[i + 1]))
                ++i;
        } else {
            text[kept++] = c;
        }
    }
    text.truncate(kept);

    FBuffer.reserve(text.size());
    const char* p = text.constData();
    const char* end = p + text.size();
    while (p < end) {
        while (p < end && IsBlank(*p) && *p != kQuotedSpace)
            ++p;
        if (p == end)
            break;
        const char* itemEnd = p;
        while (itemEnd < end && *itemEnd != ' ')
            ++itemEnd;
        const char* equals = p;
        while (equals < itemEnd && *equals != '=')
            ++equals;

        TItem item{};
        item.NameStart = FBuffer.size();
        if (equals == itemEnd) {
            for (const char* q = p; q < itemEnd; ++q)
                FBuffer += *q == kQuotedSpace ? ' ' : *q;
            item.NameLength = FBuffer.size() - item.NameStart;
            item.ValueStart = FBuffer.size();
            FItems.push_back(item);
            p = itemEnd + (itemEnd < end ? 1 : 0);
            continue;
        }
        for (const char* q = p; q < equals; ++q)
            FBuffer += *q == kQuotedSpace ? ' ' : *q;
        item.NameLength = FBuffer.size() - item.NameStart;

        QByteArray value;
        for (const char* q = equals + 1; q < itemEnd; ++q) {
            if (*q != '\r' && *q != '\n')
                value += *q == kQuotedSpace ? ' ' : *q;
        }
        qsizetype first = 0, last = value.size();
        while (first < last && IsBlank(value[first]))
            ++first;
        while (last > first && IsBlank(value[last - 1]))
            --last;
        if (first < last) {
            const char open = value[first];
            if ((open == '"' || open == '\'') && value[last - 1] == open) {
                // A lone quote is both the opening and the closing one.
                last = last - first >= 2 ? last - 1 : first + 1;
                ++first;
            }
            item.HasValue = true;
            item.ValueStart = FBuffer.size();
            FBuffer.append(value.constData() + first, last - first);
            item.ValueLength = last - first;
            FItems.push_back(item);
        } else {
            FBuffer.truncate(item.NameStart);
        }
        p = itemEnd + (itemEnd < end ? 1 : 0);
    }
}
