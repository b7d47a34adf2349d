/*
 * Loads the resource's public suffix list once into a set of lowercase rules, skipping comment
 * lines. It uses the set to strip a host's suffix and a leading "www", and to test whether a
 * domain is itself a suffix.
 */
#include "url/PublicSuffix.h"

#include <QFile>
#include <QSet>
#include <QStringList>

namespace {

QString AsciiLower(QString s)
{
    for (QChar& c : s)
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + 32);
    return s;
}

const QSet<QString>& SuffixTable()
{
    static const QSet<QString> table = [] {
        QSet<QString> rules;
        QFile file(QStringLiteral(":/public_suffix_list.dat"));
        if (file.open(QIODevice::ReadOnly)) {
            const QString text = QString::fromUtf8(file.readAll());
            for (const QString& line : text.split(u'\n'))
                if (!line.startsWith(u"//"))
                    rules.insert(AsciiLower(line));
        }
        return rules;
    }();
    return table;
}

} // namespace

QString DomainWithoutPublicSuffix(const QString& host)
{
    const QSet<QString>& table = SuffixTable();
    QStringList labels = AsciiLower(host).split(u'.');
    if (labels.size() >= 2 && labels.first() == u"www")
        labels.removeFirst();
    QStringList moved;
    while (!labels.isEmpty() && !table.contains(labels.join(u'.')))
        moved += labels.takeFirst();
    return moved.join(u'.');
}

bool IsPublicSuffix(const QString& domain)
{
    const QString d = AsciiLower(domain);
    const qsizetype dot = d.indexOf(u'.');
    if (dot < 0)
        return true;
    const QSet<QString>& table = SuffixTable();
    if (table.contains(d))
        return true;
    // A name with no dot counts as a suffix. A name with a dot is one if it is listed, or if a
    // "*." rule covers its parent and no "!" exception names it.
    return table.contains(QStringLiteral("*.") + d.sliced(dot + 1)) && !table.contains(u'!' + d);
}
