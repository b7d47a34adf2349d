#include "download/ParsedLinks.h"

#include <algorithm>

namespace {

bool TextLess(const TParsedLink& a, const TParsedLink& b)
{
    return QString::compare(a.Text, b.Text, Qt::CaseInsensitive) < 0;
}

} // namespace

int TParsedLinks::Add(const QString& link, int linkType)
{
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
