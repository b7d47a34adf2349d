#pragma once

#include "project/StrList.h"

// What the crawl queue keeps with a URL.
class TUrlInfo : public TListObject
{
public:
    QString FReferer;
    qint32 FScanDepth = 0;
    qint32 FIsImage = 0; // -1 media file, 1 not a media file, 0 not known yet
};

// A project's crawl queue: URLs waiting to be fetched, each with an owned TUrlInfo, which
// every entry must have. Media files (images, audio, video by the MIME table) are kept
// together at the head of the list (ImagesAreFirst) or at its tail; TopImagesCount counts
// them. A media URL is marked with a trailing "*" once its kind is known, so the mark
// survives saving. Text is three lines per entry (URL, referrer, depth) and a trailer
// "ImageCount", "ImageCount", TopImagesCount as 8 hex digits.
//
// Thread: main thread only (the media test uses the shared MIME table). Events as TStrList.
class TResumeUrls : public TStrList
{
public:
    TResumeUrls() { FOwnsObjects = true; }

    // Queues a URL; the media test runs only with checkIsImage. Media go behind the media
    // already queued (so they leave in arrival order), other URLs to the other end.
    int AddUrl(const QString& url, const QString& referer, int scanDepth, bool checkIsImage);

    const QString& Referer(int index) const { return Info(index).FReferer; }
    void SetReferer(int index, const QString& value);
    int ScanDepth(int index) const { return Info(index).FScanDepth; }
    void SetScanDepth(int index, int value);
    // Runs the media test on first use and marks a media entry with "*".
    bool IsImage(int index);

    // -1 for a media URL, 1 otherwise ("*" at the end marks media).
    static int MediaKind(const QString& url);

    // Ignores an index at or past the end; keeps TopImagesCount true.
    void Delete(int index) override;
    void Clear() override;
    // Media before other entries (or after, without ImagesAreFirst), then natural order.
    void Sort() override;
    // Binary search by kind, then case-insensitive text; no hash step.
    bool Find(const QString& s, int& index) const override;

    QString Text() const override;
    void SetText(const QString& text) override;

    bool ImagesAreFirst() const { return FImagesAreFirst; }
    // Moves the media region to the other end of the list.
    void SetImagesAreFirst(bool value);
    int TopImagesCount() const { return FTopImagesCount; }
    void SetTopImagesCount(int value) { FTopImagesCount = value; }

protected:
    void InsertItem(int index, const QString& s, TListObject* object, bool notify) override;

private:
    const TUrlInfo& Info(int index) const { return *static_cast<const TUrlInfo*>(Objects(index)); }
    TUrlInfo& MutableInfo(int index) { return *static_cast<TUrlInfo*>(Objects(index)); }
    // The entry's kind, computing it when still unknown.
    int Kind(int index);
    int CompareKinds(int a, int b) const { return FImagesAreFirst ? a - b : b - a; }
    void ComputeKinds();

    bool FImagesAreFirst = true;
    int FTopImagesCount = 0;
};
