/*
 * Keeps the crawl queue's media entries in one block at the head or tail of the list, with
 * FTopImagesCount counting that block. AddUrl, Delete, Clear, SetText and SetImagesAreFirst each
 * update the count together with the positions they change. Kind settles an entry's kind lazily
 * through MediaKind and appends the "*" mark to media. Sort and Find settle every entry's kind
 * first, so the kind comparison sees only -1 or 1. Text and SetText write and read the entries
 * plus the count as a trailer.
 */
#include "project/ResumeUrls.h"

#include "download/MimeTypes.h"

int TResumeUrls::MediaKind(const QString& url)
{
    if (url.isEmpty())
        return 1;
    if (url.endsWith(u'*'))
        return -1;
    // Only the part before the query is tested, so "a/b.jpg?x=1" is judged by "a/b.jpg".
    const qsizetype query = url.indexOf(u'?');
    const QStringView part = QStringView(url).first(query < 0 ? url.size() : query);
    // Scanning back, a "/" reached before any "." means the last path segment has no extension:
    // "a.b/page" gives 1.
    for (qsizetype i = part.size() - 1; i >= 0; --i) {
        if (part[i] == u'/')
            return 1;
        if (part[i] == u'.') {
            // The extension is looked up with its dot, for example ".jpg" from "pic.jpg", and only
            // the MIME type's first six characters decide.
            const QString mime = MimeTypes().Get(part.sliced(i).toString());
            const QStringView head = QStringView(mime).first(std::min<qsizetype>(mime.size(), 6));
            return head == u"image/" || head == u"video/" || head == u"audio/" ? -1 : 1;
        }
    }
    return 1;
}

int TResumeUrls::AddUrl(const QString& url, const QString& referer, int scanDepth, bool checkIsImage)
{
    auto* info = new TUrlInfo;
    info->FReferer = referer;
    info->FScanDepth = scanDepth;
    // Without the test the kind stays 0 until Kind settles it.
    info->FIsImage = checkIsImage ? MediaKind(url) : 0;
    if (info->FIsImage < 0) {
        int index = Count();
        // Media at the head go behind those already there: with [img1, img2, page] and a count of
        // 2, a new image lands at index 2 and the count becomes 3.
        if (FImagesAreFirst) {
            index = FTopImagesCount;
            InsertObject(index, url, info);
        } else {
            index = AddObject(url, info);
        }
        ++FTopImagesCount;
        return index;
    }
    // With media at the tail, a non-media URL goes just before that block: with Count 5 and 2
    // media, it is inserted at 3.
    if (info->FIsImage > 0 && !FImagesAreFirst) {
        const int index = Count() - FTopImagesCount;
        InsertObject(index, url, info);
        return index;
    }
    return AddObject(url, info);
}

void TResumeUrls::InsertItem(int index, const QString& s, TListObject* object, bool notify)
{
    // Info dereferences every entry's object, so a null object is refused with EListError.
    if (!object)
        Error(QStringLiteral("TResumeUrls: Object required (%1)"), index);
    TStrList::InsertItem(index, s, object, notify);
}

void TResumeUrls::SetReferer(int index, const QString& value)
{
    MutableInfo(index).FReferer = value;
}

void TResumeUrls::SetScanDepth(int index, int value)
{
    MutableInfo(index).FScanDepth = value;
}

int TResumeUrls::Kind(int index)
{
    TUrlInfo& info = MutableInfo(index);
    if (info.FIsImage == 0) {
        info.FIsImage = MediaKind(Strings(index));
        // The "*" lets MediaKind answer -1 from the text alone after a save and reload; PutString
        // is used because Put refuses sorted lists.
        if (info.FIsImage < 0 && !Strings(index).endsWith(u'*'))
            PutString(index, Strings(index) + u'*');
    }
    return info.FIsImage;
}

bool TResumeUrls::IsImage(int index)
{
    return Kind(index) < 0;
}

void TResumeUrls::ComputeKinds()
{
    for (int i = 0; i < Count(); ++i)
        Kind(i);
}

void TResumeUrls::Delete(int index)
{
    // A negative index still reaches TStrList::Delete, whose Objects call throws.
    if (index >= Count())
        return;
    // Decided before deleting, because the tail block's bounds depend on Count: with Count 5 and 2
    // media at the tail, indices 3 and 4 are in it.
    const bool inRegion = FImagesAreFirst ? index < FTopImagesCount : index >= Count() - FTopImagesCount;
    TStrList::Delete(index);
    if (inRegion)
        --FTopImagesCount;
}

void TResumeUrls::Clear()
{
    TStrList::Clear();
    FTopImagesCount = 0;
}

void TResumeUrls::Sort()
{
    // Settles every unknown kind so CompareKinds sees only -1 and 1; with media first, -1 - 1 = -2
    // puts media ahead.
    ComputeKinds();
    CustomSort([this](TStrList&, int a, int b) {
        const int c = CompareKinds(Info(a).FIsImage, Info(b).FIsImage);
        return c != 0 ? c : NaturalCompare(Strings(a), Strings(b), Qt::CaseInsensitive);
    });
}

bool TResumeUrls::Find(const QString& s, int& index) const
{
    // Knowing every entry's kind is a cache of the media test, not a change of the queue.
    const_cast<TResumeUrls*>(this)->ComputeKinds();
    const int kind = MediaKind(s);
    return BinarySearch(
        [&](int i) {
            const int c = CompareKinds(Info(i).FIsImage, kind);
            return c != 0 ? c : CompareTextAscii(Strings(i), s);
        },
        index);
}

QString TResumeUrls::Text() const
{
    QString text;
    for (int i = 0; i < Count(); ++i)
        text += Strings(i) + QStringLiteral("\r\n") + Info(i).FReferer + QStringLiteral("\r\n")
            + QString::number(Info(i).FScanDepth) + QStringLiteral("\r\n");
    // A count of 3 is written as "00000003".
    return text + QStringLiteral("ImageCount\r\nImageCount\r\n") + Hex8(quint32(FTopImagesCount))
        + QStringLiteral("\r\n");
}

void TResumeUrls::SetText(const QString& text)
{
    TUpdateGuard update(*this);
    Clear();
    const QStringList lines = SplitTextLines(text);
    const QString trailer = QStringLiteral("ImageCount");
    for (qsizetype i = 0; i < lines.size(); i += 3) {
        const QString url = lines[i];
        const QString referer = lines.value(i + 1);
        // Only the final group of three can be the trailer; without one the count stays 0 from
        // Clear.
        if (i + 3 >= lines.size() && url == trailer && referer == trailer) {
            quint32 count;
            // A count beyond the entries would put later inserts out of range.
            FTopImagesCount = ParseHex32(lines.value(i + 2), count) ? int(std::min<quint32>(count, Count())) : 0;
            break;
        }
        qint32 depth;
        // Entries are appended untested (kind 0), so they keep their saved order; a missing or
        // unparsable depth becomes 1.
        AddUrl(url, referer, ParseInt32(lines.value(i + 2), depth) ? depth : 1, false);
    }
}

void TResumeUrls::SetImagesAreFirst(bool value)
{
    if (FImagesAreFirst == value)
        return;
    FImagesAreFirst = value;
    TUpdateGuard update(*this);
    // Each step carries one entry across and keeps the block's order: tail [p1, p2, i1, i2]
    // becomes [i2, p1, p2, i1], then [i1, i2, p1, p2].
    for (int i = 0; i < FTopImagesCount; ++i) {
        if (value)
            Move(Count() - 1, 0);
        else
            Move(0, Count() - 1);
    }
}
