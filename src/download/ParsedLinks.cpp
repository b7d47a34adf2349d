/*
 * Keeps links either in arrival order (plmExtract) or sorted case-insensitively by text. Number
 * holds the arrival position above four low bits of link type, so switching back to plmExtract
 * restores arrival order. Equal texts stay in arrival order.
 */
#include "download/ParsedLinks.h"

#include <algorithm>

namespace {

// On the first differing unit outside ASCII, Qt compares the remaining texts; a text that is a
// prefix of the other sorts first.
bool TextLess(const TParsedLink& a, const TParsedLink& b)
{
    // Qt's case-insensitive order, with ASCII letters (nearly every link) folded here: Qt's
    // Unicode folding costs more than the rest of adding a link.
    const QStringView x(a.Text), y(b.Text);
    const qsizetype n = std::min(x.size(), y.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t cx = x[i].unicode(), cy = y[i].unicode();
        if (cx == cy)
            continue;
        if (cx >= 128 || cy >= 128)
            return x.sliced(i).compare(y.sliced(i), Qt::CaseInsensitive) < 0;
        cx = cx >= 'A' && cx <= 'Z' ? char16_t(cx + 32) : cx;
        cy = cy >= 'A' && cy <= 'Z' ? char16_t(cy + 32) : cy;
        if (cx != cy)
            return cx < cy;
    }
    return x.size() < y.size();
}

} // namespace

int TParsedLinks::Add(const QString& link, int linkType)
{
    // The third link (size 2) of type 5 gets Number (2 << 4) | 5 = 37; only the low four bits of
    // the type are kept.
    return Insert({link, (int(FLinks.size()) << 4) | (linkType & 15)});
}

int TParsedLinks::Insert(TParsedLink link)
{
    if (FMode == plmExtract) {
        FLinks.append(std::move(link));
        return int(FLinks.size()) - 1;
    }
    // After equal texts, so duplicates keep the order in which they came.
    const auto at = std::upper_bound(FLinks.begin(), FLinks.end(), link, TextLess);
    // In sorted mode the returned index is the link's place in text order.
    const auto index = at - FLinks.begin();
    FLinks.insert(index, std::move(link));
    return int(index);
}

void TParsedLinks::SetLinks(int index, const QString& link)
{
    if (FMode == plmExtract) {
        FLinks[index].Text = link;
        return;
    }
    // Taken out first so Insert places the edited text without its stale copy.
    TParsedLink entry = FLinks.takeAt(index);
    entry.Text = link;
    Insert(std::move(entry));
}

void TParsedLinks::SetMode(TParsedLinksMode mode)
{
    if (mode == FMode)
        return;
    FMode = mode;
    if (mode == plmExtract)
        std::sort(FLinks.begin(), FLinks.end(),
                  [](const TParsedLink& a, const TParsedLink& b) { return (a.Number >> 4) < (b.Number >> 4); });
    else
        std::stable_sort(FLinks.begin(), FLinks.end(), TextLess);
}
