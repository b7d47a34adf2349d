#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <vector>

// The attributes of one HTML tag, split from the tag's attribute text into lines in source
// order: "name=value" (the name as written, the value without its enclosing quotes) or a bare
// name. Lines are looked up by name without regard to ASCII case; the first match wins.
//
// Splitting is tolerant rather than exact HTML: only the space character separates
// attributes, blanks around "=" are dropped (inside quotes too), line breaks inside a value
// are removed, an unmatched quote runs to the end of the text, and a value that is empty
// after trimming drops its attribute. Bytes stay bytes; QString accessors map them one to one
// through the 8-bit code page, so URLs keep the page's bytes.
//
// The text is split on first use, so tags nobody asks about cost nothing. The attribute text
// given to SetText is not copied and must outlive the lookups.
// Thread: used by one thread at a time.
class THtmlAttributes
{
public:
    THtmlAttributes() = default;
    explicit THtmlAttributes(QByteArrayView text) { SetText(text); }

    // The tag's attribute text, trimmed.
    void SetText(QByteArrayView text);
    QByteArrayView Text() const { return FText; }

    int Count() const;
    // "name=value", or the bare name.
    QString Line(int index) const;
    QStringList Lines() const;
    // The name before "="; empty for a bare name.
    QByteArrayView NameBytes(int index) const;
    QByteArrayView ValueBytes(int index) const;

    // The value of the first line named name; empty when there is none.
    QString Value(QStringView name) const;
    QByteArrayView ValueBytes(QByteArrayView name) const;

private:
    struct TItem
    {
        qsizetype NameStart;
        qsizetype NameLength;
        qsizetype ValueStart;
        qsizetype ValueLength;
        bool HasValue;
    };

    void Split() const;

    QByteArrayView FText;
    mutable bool FSplit = true;
    mutable QByteArray FBuffer;                 // the text as split; names and values point into it
    mutable std::vector<qsizetype> FSeparators; // positions of the spaces that separate attributes
    mutable std::vector<TItem> FItems;
};
