/*
 * Expands a URL pattern by recursion. Each level finds the construct that starts first, a range or
 * a choice, and puts each of its values in its place. It replaces that level's "[#N]" with the
 * same value and expands the result one level deeper, appending the text once no construct is
 * left. A count of range values, shared by reference through all levels, bounds the work, and list
 * values apply only at the first level because deeper calls get none.
 */
#include "url/UrlPattern.h"

#include "core/Exception.h"
#include "url/UrlUtils.h"

#include <QRegularExpression>

namespace {

// Counts range values, not URLs: choices add nothing, and two nested ranges of 1000 values count
// 1000 + 1000 × 1000 = 1,001,000. The check runs on entry to each level, after the value that
// passed the limit was counted.
constexpr qint64 kMaxRangeValues = 10000000;

void Expand(const QString& pattern, qint64& count, int depth, const QStringList* values, QStringList& result);

QString BackReference(int depth)
{
    return QStringLiteral("[#%1]").arg(depth);
}

// Puts one value in place of the matched construct and expands the rest one level deeper.
void ExpandWith(QStringView prefix, const QString& value, QStringView suffix, qint64& count, int depth,
                QStringList& result)
{
    QString u;
    u.reserve(prefix.size() + value.size() + suffix.size());
    u += prefix;
    u += value;
    u += suffix;
    // Replacing after joining also reaches a "[#N]" in the prefix, written before the construct.
    u.replace(BackReference(depth), value);
    Expand(u, count, depth + 1, nullptr, result);
}

void ExpandRange(QStringView prefix, const QRegularExpressionMatch& m, QStringView suffix, qint64& count, int depth,
                 QStringList& result)
{
    // A step too large for an int fails to convert and becomes 0, so the check below rejects it
    // together with 0.
    int step = 1;
    if (m.hasCaptured(3)) {
        bool ok = false;
        step = m.captured(3).toInt(&ok);
        if (!ok)
            step = 0;
    }
    if (step < 1)
        throw Exception(QString::asprintf("Invalid step value (%d)", step));

    const QString from = m.captured(1);
    const QString to = m.captured(2);
    bool fromOk = false, toOk = false;
    const int first = from.toInt(&fromOk);
    const int last = to.toInt(&toOk);
    // Numeric ends count in 64 bits, so adding the step past a last near the int maximum cannot
    // overflow; each value is padded to the width of from, so [08-11] gives 08, 09, 10, 11, and a
    // from above to gives nothing.
    if (fromOk && toOk) {
        for (qint64 v = first; v <= last; v += step) {
            ++count;
            ExpandWith(prefix, QString::number(v).rightJustified(from.size(), u'0'), suffix, count, depth, result);
        }
        return;
    }
    // Letter ranges advance by IncrementAlnum step times and stop once the text is longer than to
    // or compares above it: [a-e:2] gives a, c, e.
    for (QString cur = from; cur.size() <= to.size() && cur <= to;) {
        ++count;
        ExpandWith(prefix, cur, suffix, count, depth, result);
        for (int k = 0; k < step; ++k)
            cur = IncrementAlnum(cur);
    }
}

void Expand(const QString& pattern, qint64& count, int depth, const QStringList* values, QStringList& result)
{
    if (count > kMaxRangeValues)
        throw Exception(QStringLiteral("10,000,000 limit is reached!"));

    static const QString listMark = QStringLiteral("[#list]");
    if (values && pattern.contains(listMark, Qt::CaseInsensitive)) {
        // The values are not passed on: a value holding "[#list]" itself would recurse forever.
        for (const QString& v : *values) {
            QString u = pattern;
            u.replace(listMark, v, Qt::CaseInsensitive);
            u.replace(BackReference(depth), v);
            Expand(u, count, depth + 1, nullptr, result);
        }
        return;
    }

    static const QRegularExpression range(
        QStringLiteral(R"(\[(\d+|[0-9a-zA-Z]+)-(\d+|[0-9a-zA-Z]+)(?::(\d+))?\])"));
    static const QRegularExpression choice(QStringLiteral(R"(\{((?:[^,]+,)+[^}]+)\})"));
    const QRegularExpressionMatch r = range.match(pattern);
    const QRegularExpressionMatch c = choice.match(pattern);
    // The construct starting first is expanded here, and its loop encloses every deeper one, which
    // makes the leftmost vary slowest.
    const bool useRange = r.hasMatch() && (!c.hasMatch() || r.capturedStart() < c.capturedStart());
    if (!useRange && !c.hasMatch()) {
        result += pattern;
        return;
    }
    const QRegularExpressionMatch& m = useRange ? r : c;
    const QStringView prefix = QStringView(pattern).first(m.capturedStart());
    const QStringView suffix = QStringView(pattern).sliced(m.capturedEnd());
    if (useRange) {
        ExpandRange(prefix, m, suffix, count, depth, result);
        return;
    }
    for (const QString& entry : SplitCommaText(m.capturedView(1)))
        ExpandWith(prefix, entry, suffix, count, depth, result);
}

} // namespace

void ExpandUrlPattern(const QString& pattern, QStringList& result, const QStringList* values)
{
    qint64 count = 0;
    Expand(pattern, count, 1, values, result);
}

QString IncrementAlnum(QString s)
{
    for (qsizetype i = s.size() - 1; i >= 0; --i) {
        const char16_t c = s[i].unicode();
        if (c == '9')
            s[i] = u'0';
        else if (c == 'Z')
            s[i] = u'A';
        else if (c == 'z')
            s[i] = u'a';
        else {
            s[i] = QChar(char16_t(c + 1));
            return s;
        }
    }
    if (s.isEmpty())
        return s;
    const char16_t first = s[0].unicode();
    // After a full carry the first character is the wrapped one, so its kind picks the new head:
    // "99" becomes "00" and then "100", "Zz" becomes "AAa"; empty text stays empty.
    return (first == '0' ? QStringLiteral("1") : first == 'A' ? QStringLiteral("A") : QStringLiteral("a")) + s;
}
