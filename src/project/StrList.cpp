#include "project/StrList.h"

#include "core/AnsiCodec.h"
#include "core/FileUtils.h"

#include <QBuffer>
#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <memory>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define SKARVO_HASH_AVX2
#endif

namespace {

constexpr char16_t FoldUpper(char16_t c)
{
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

constexpr char16_t FoldLower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

constexpr bool IsBlank(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= u' ';
}

constexpr bool IsDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

#ifdef __SSE2__
// Folds A..Z to a..z when foldBit holds 32 in every lane (0 leaves the text as it is).
// One signed compare finds the range: 'A'..'Z' moved to the bottom of the signed range.
inline __m128i FoldSimd(__m128i v, __m128i foldBit)
{
    const __m128i moved = _mm_add_epi16(v, _mm_set1_epi16(short(0x8000 - 'A')));
    const __m128i upper = _mm_cmplt_epi16(moved, _mm_set1_epi16(short(-0x8000 + 26)));
    return _mm_add_epi16(v, _mm_and_si128(upper, foldBit));
}

inline __m128i RotateRight32(__m128i v, int bits)
{
    return _mm_or_si128(_mm_srli_epi32(v, bits), _mm_slli_epi32(v, 32 - bits));
}

// Merges 16 hash lanes (0-7 in low, 8-15 in high) into four words; word k still needs a
// rotation right by 2 * k. Lanes k and k + 8 pair into one word (the upper half is a
// rotation by 16), and the words of lanes 4-7 join those of 0-3 rotated by 8 more.
inline __m128i LaneWords(__m128i low, __m128i high)
{
    return _mm_xor_si128(_mm_unpacklo_epi16(low, high), RotateRight32(_mm_unpackhi_epi16(low, high), 8));
}

// Sixteen zeros, then sixteen ones: the 16 lanes loaded from kTailMask + k keep the lanes
// from 16 - k on.
alignas(16) constexpr quint16 kTailMask[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                               0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                                               0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};

inline __m128i LoadMask(const quint16* from)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
}

// A text under 16 characters, right-aligned in zeros like the last block of a longer one.
struct TShortBlock
{
    alignas(32) char16_t Chars[16] = {};
    TShortBlock(const char16_t* p, qsizetype n) { std::copy_n(p, n, Chars + 16 - n); }
};

// The words of the last block (rest characters, right-aligned in its 16 lanes): register
// position k holds lane (k + rest) mod 16, so the block needs 2 * rest bits more rotation.
inline __m128i TailWords(__m128i low, __m128i high, int rest)
{
    const __m128i words = LaneWords(low, high);
    return _mm_or_si128(_mm_srl_epi32(words, _mm_cvtsi32_si128(2 * rest)),
        _mm_sll_epi32(words, _mm_cvtsi32_si128(32 - 2 * rest)));
}

// The hash from the four words of the lanes of a text of n characters.
inline quint32 FinishLanes(__m128i words, qsizetype n)
{
    // Words k and k + 2 merge with a rotation by 4 bits, then the last two with 2; the
    // rotation by 2 * (n - 1) is common to all lanes.
    const __m128i pairs = _mm_xor_si128(words, RotateRight32(_mm_shuffle_epi32(words, _MM_SHUFFLE(1, 0, 3, 2)), 4));
    const quint32 h
        = quint32(_mm_cvtsi128_si32(pairs)) ^ std::rotr(quint32(_mm_cvtsi128_si32(_mm_srli_si128(pairs, 4))), 2);
    return std::rotl(h, int(2 * ((n - 1) & 15)));
}
#endif

#ifdef SKARVO_HASH_AVX2
// Capitals 'A'..'Z' moved to the bottom of the signed range, as in FoldSimd.
[[gnu::target("avx2")]] inline __m256i CapitalsAvx2(__m256i v)
{
    return _mm256_cmpgt_epi16(_mm256_set1_epi16(short(-0x8000 + 26)),
        _mm256_add_epi16(v, _mm256_set1_epi16(short(0x8000 - 'A'))));
}

[[gnu::target("avx2")]] inline __m256i LoadAvx2(const void* from)
{
    return _mm256_loadu_si256(static_cast<const __m256i*>(from));
}

// The list hash with all 16 lanes in one 256-bit register: about half the instructions of
// the 128-bit form, which lets the processor overlap more of consecutive lookups.
[[gnu::target("avx2")]] quint32 LaneHashAvx2(const char16_t* p, qsizetype n, bool caseSensitive)
{
    const __m256i foldBit = _mm256_set1_epi16(caseSensitive ? 0 : 32);
    // Folding a capital adds 32, which only sets its clear bit 5: the capitals of a lane fold
    // with one xor once their count's parity is known.
    __m256i lanes = _mm256_setzero_si256();
    __m256i parity = _mm256_setzero_si256();
    qsizetype i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i v = LoadAvx2(p + i);
        lanes = _mm256_xor_si256(lanes, v);
        parity = _mm256_xor_si256(parity, CapitalsAvx2(v));
    }
    lanes = _mm256_xor_si256(lanes, _mm256_and_si256(parity, foldBit));
    __m128i words = LaneWords(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
    if (const int rest = int(n - i)) {
        __m256i tail;
        if (n >= 16) {
            tail = _mm256_and_si256(LoadAvx2(p + n - 16), LoadAvx2(kTailMask + rest));
        } else {
            const TShortBlock block(p, n);
            tail = LoadAvx2(block.Chars);
        }
        tail = _mm256_xor_si256(tail, _mm256_and_si256(CapitalsAvx2(tail), foldBit));
        words = _mm_xor_si128(words, TailWords(_mm256_castsi256_si128(tail), _mm256_extracti128_si256(tail, 1), rest));
    }
    return FinishLanes(words, n);
}

const bool kHasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

// Lists smaller than this search all their hashes; the index would not pay for itself.
constexpr int kBucketMinCount = 4096;

// About 16 items per range: the index (one int per range, 256 KB for a million items) stays
// in the processor's second-level cache, which saves a lookup more than a narrower range.
int BucketBitsFor(int count)
{
    return std::clamp(int(std::bit_width(unsigned(count))) - 4, 6, 24);
}

// Hashes looked at from the start of a range in one go: twice the mean range. Ranges vary a
// lot in length, because the hashes of similar texts cluster.
constexpr int kBucketWindow = 32;

// How many of the kBucketWindow sorted hashes are below hash. A fixed count leaves no branch
// that waits for the hashes to arrive from memory, so consecutive lookups overlap.
int CountBelowWindow(const qint32* hashes, qint32 hash)
{
#ifdef __SSE2__
    const __m128i key = _mm_set1_epi32(hash);
    auto below = [&](int i) {
        return _mm_cmplt_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hashes + i)), key);
    };
    auto below16 = [&](int i) {
        return unsigned(_mm_movemask_epi8(_mm_packs_epi16(_mm_packs_epi32(below(i), below(i + 4)),
                                                          _mm_packs_epi32(below(i + 8), below(i + 12)))));
    };
    // Sorted hashes: the ones below come first.
    return std::countr_one(below16(0) | (below16(16) << 16));
#else
    int count = 0;
    for (int i = 0; i < kBucketWindow; ++i)
        count += hashes[i] < hash;
    return count;
#endif
}

// Exact equality without a call into Qt: most texts compared after a hash match are equal.
bool SameChars(const void* chars, qsizetype length, const QString& s)
{
    return length == s.size() && (length == 0 || std::memcmp(chars, s.constData(), size_t(length) * sizeof(QChar)) == 0);
}

bool SameChars(const QString& a, const QString& b)
{
    return SameChars(a.constData(), a.size(), b);
}

// A text's address (user-space addresses fit in 48 bits) with its length in the top 16 bits.
// A text of 65535 characters or more, or at an address that does not fit, packs as
// kUnpackedText, which matches no text: its item is compared instead.
constexpr quintptr kUnpackedText = ~quintptr(0);
constexpr int kPackedAddressBits = 48;
constexpr qsizetype kUnpackedLength = 0xFFFF;

quintptr PackText(const QString& s)
{
    const auto address = reinterpret_cast<quintptr>(s.constData());
    if (s.size() >= kUnpackedLength || (address >> kPackedAddressBits) != 0)
        return kUnpackedText;
    return address | (quintptr(s.size()) << kPackedAddressBits);
}

bool SamePackedChars(quintptr packed, const QString& s)
{
    const auto length = qsizetype(packed >> kPackedAddressBits);
    const auto* chars = reinterpret_cast<const void*>(packed & ((quintptr(1) << kPackedAddressBits) - 1));
    return length != kUnpackedLength && SameChars(chars, length, s);
}

int Sign(qint64 v)
{
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

} // namespace

int CompareTextAscii(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t* pa = a.utf16();
    const char16_t* pb = b.utf16();
    // Most comparisons after a hash match are between equal texts.
    // (Empty views may carry null pointers, which memcmp must not see.)
    if (a.size() == b.size() && (n == 0 || std::memcmp(pa, pb, size_t(n) * sizeof(char16_t)) == 0))
        return 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (pa[i] == pb[i])
            continue;
        const int d = int(FoldUpper(pa[i])) - int(FoldUpper(pb[i]));
        if (d != 0)
            return d;
    }
    return Sign(a.size() - b.size());
}

bool SameTextAscii(QStringView a, QStringView b)
{
    return a.size() == b.size() && CompareTextAscii(a, b) == 0;
}

QString LowerCaseAscii(QString text)
{
    for (QChar& c : text)
        c = QChar(FoldLower(c.unicode()));
    return text;
}

QString DecodeText(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE)(QByteArrayView(bytes).sliced(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE)(QByteArrayView(bytes).sliced(2));
    return DecodeUtf8OrAnsi(bytes);
}

QByteArray EncodeText(const QString& text, TTextEncoding encoding)
{
    switch (encoding) {
    case TTextEncoding::Utf8:
        return "\xEF\xBB\xBF" + text.toUtf8();
    case TTextEncoding::Utf16:
        return "\xFF\xFE" + QStringEncoder(QStringEncoder::Utf16LE).encode(text);
    case TTextEncoding::Ansi:
        return ToAnsi(text);
    case TTextEncoding::Default:
        break;
    }
    return text.toUtf8();
}

QString Hex8(quint32 value)
{
    return QStringLiteral("%1").arg(value, 8, 16, QChar(u'0')).toUpper();
}

bool ParseHex32(QStringView text, quint32& value)
{
    value = 0;
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const int digit = u >= u'0' && u <= u'9' ? u - u'0'
            : u >= u'A' && u <= u'F'             ? u - u'A' + 10
            : u >= u'a' && u <= u'f'             ? u - u'a' + 10
                                                 : -1;
        if (digit < 0 || value > 0x0FFFFFFFu)
            return false;
        value = value * 16 + quint32(digit);
    }
    return true;
}

bool ParseInt32(QStringView text, qint32& value)
{
    bool ok = false;
    value = text.toInt(&ok);
    return ok;
}

QStringList SplitTextLines(QStringView text)
{
    QStringList lines;
    const QChar* p = text.data();
    const QChar* end = p + text.size();
    while (p < end && *p != u'\0') {
        const QChar* start = p;
        while (p < end && *p != u'\0' && *p != u'\r' && *p != u'\n')
            ++p;
        lines << QString(start, p - start);
        if (p < end && *p == u'\r')
            ++p;
        if (p < end && *p == u'\n')
            ++p;
    }
    return lines;
}

// ---- TStrList

TStrList::~TStrList()
{
    if (FOwnsObjects)
        for (const TStrItem& item : std::as_const(FList))
            delete item.FObject;
}

void TStrList::Error(const QString& message, int index)
{
    throw EListError(message.arg(index));
}

void TStrList::CheckIndex(int index) const
{
    if (index < 0 || index >= Count())
        Error(QStringLiteral("List index out of bounds (%1)"), index);
}

void TStrList::ReleaseObject(TListObject* object) const
{
    if (FOwnsObjects)
        delete object;
}

void TStrList::SetCapacity(int capacity)
{
    if (capacity < Count())
        Error(QStringLiteral("List capacity out of bounds (%1)"), capacity);
    if (capacity < FList.capacity()) {
        FList.squeeze();
        FHashes.squeeze();
    }
    FList.reserve(capacity);
    FHashes.reserve(capacity);
    FCapacity = capacity;
}

void TStrList::Grow()
{
    const int delta = FCapacity > 64 ? FCapacity / 4 : FCapacity > 8 ? 16 : 4;
    SetCapacity(FCapacity + delta);
}

const QString& TStrList::Strings(int index) const
{
    CheckIndex(index);
    return FList[index].FString;
}

TListObject* TStrList::Objects(int index) const
{
    CheckIndex(index);
    return FList[index].FObject;
}

qint32 TStrList::Hash(int index) const
{
    CheckIndex(index);
    return FHashes[index];
}

void TStrList::Put(int index, const QString& s)
{
    if (FSorted)
        throw EListError(QStringLiteral("Operation not allowed on sorted list"));
    PutString(index, s);
}

void TStrList::PutString(int index, const QString& s)
{
    CheckIndex(index);
    NotifyChanging();
    FList[index].FString = s;
    FHashes[index] = GetStringHash(s);
    FBucketsValid = false;
    NotifyChanged();
}

void TStrList::PutObject(int index, TListObject* object)
{
    std::unique_ptr<TListObject> taken(FOwnsObjects ? object : nullptr);
    CheckIndex(index);
    NotifyChanging();
    TListObject* old = std::exchange(FList[index].FObject, taken.release());
    if (old != object)
        ReleaseObject(old);
    NotifyChanged();
}

int TStrList::AddObject(const QString& s, TListObject* object)
{
    std::unique_ptr<TListObject> taken(FOwnsObjects ? object : nullptr);
    int index = Count();
    if (FSorted && Find(s, index)) {
        if (FDuplicates == dupIgnore)
            return index;
        if (FDuplicates == dupError)
            throw EListError(QStringLiteral("String list does not allow duplicates"));
    }
    InsertItem(index, s, object, true);
    taken.release();
    return index;
}

void TStrList::InsertObject(int index, const QString& s, TListObject* object)
{
    std::unique_ptr<TListObject> taken(FOwnsObjects ? object : nullptr);
    if (FSorted)
        throw EListError(QStringLiteral("Operation not allowed on sorted list"));
    if (index < 0 || index > Count())
        Error(QStringLiteral("List index out of bounds (%1)"), index);
    InsertItem(index, s, object, true);
    taken.release();
}

void TStrList::InsertItem(int index, const QString& s, TListObject* object, bool notify)
{
    NotifyChanging();
    if (Count() == FCapacity)
        Grow();
    const qint32 hash = GetStringHash(s);
    FList.insert(index, TStrItem{s, object});
    FHashes.insert(index, hash);
    if (FBucketsValid)
        AdjustBuckets(index, hash, 1, true);
    // Asked again: the insert may have dropped the index.
    if (FBucketsValid)
        FTexts.insert(FTexts.begin() + index, PackText(FList[index].FString));
    NotifyChanged();
    if (notify && FOnInsertItem)
        FOnInsertItem(this, index);
}

void TStrList::RemoveItem(int index, bool notify)
{
    CheckIndex(index);
    NotifyChanging();
    if (FBucketsValid)
        AdjustBuckets(index, FHashes[index], -1, false);
    // Asked again: the removal may have dropped the index.
    if (FBucketsValid)
        FTexts.erase(FTexts.begin() + index);
    FList.remove(index);
    FHashes.remove(index);
    NotifyChanged();
    if (notify && FOnDeleteItem)
        FOnDeleteItem(this, index);
}

void TStrList::Delete(int index)
{
    std::unique_ptr<TListObject> released(FOwnsObjects ? Objects(index) : nullptr);
    RemoveItem(index, true);
}

void TStrList::Clear()
{
    if (FList.isEmpty())
        return;
    NotifyChanging();
    const QList<TStrItem> old = std::exchange(FList, {});
    FHashes = {};
    FTexts = {};
    FCapacity = 0;
    FBucketsValid = false;
    if (FOwnsObjects)
        for (const TStrItem& item : old)
            delete item.FObject;
    NotifyChanged();
}

void TStrList::ExchangeItems(int index1, int index2, bool notify)
{
    std::swap(FList[index1], FList[index2]);
    std::swap(FHashes[index1], FHashes[index2]);
    FBucketsValid = false;
    if (notify && FOnExchangeItems)
        FOnExchangeItems(this, index1, index2);
}

void TStrList::Exchange(int index1, int index2)
{
    CheckIndex(index1);
    CheckIndex(index2);
    NotifyChanging();
    ExchangeItems(index1, index2);
    NotifyChanged();
}

void TStrList::Move(int curIndex, int newIndex)
{
    if (curIndex == newIndex)
        return;
    if (FSorted)
        throw EListError(QStringLiteral("Operation not allowed on sorted list"));
    CheckIndex(curIndex);
    CheckIndex(newIndex);
    TUpdateGuard update(*this);
    const TStrItem item = FList[curIndex];
    RemoveItem(curIndex, true);
    InsertItem(newIndex, item.FString, item.FObject, true);
}

int TStrList::IndexOf(const QString& s) const
{
    if (FSorted) {
        int index;
        return Find(s, index) ? index : -1;
    }
    for (int i = 0; i < Count(); ++i)
        if (CompareStrings(FList[i].FString, s) == 0)
            return i;
    return -1;
}

// Part of every lookup, split off for reading only: a call of its own costs a tenth more
// instructions per lookup.
[[gnu::always_inline]] inline int TStrList::FirstOfHashInRange(qint32 hash) const
{
    const int count = Count();
    const bool countInRange = unsigned(count - FBucketMinCount) <= unsigned(FBucketMaxCount - FBucketMinCount);
    if (!FBucketsValid || !countInRange) [[unlikely]]
        BuildBuckets();
    const qint32* hashes = FHashes.constData();
    const int bucket = BucketOf(hash);
    const int lo = FBucketStart[bucket];
    const int hi = FBucketStart[bucket + 1];
    // Hashes spread roughly evenly inside a range, so the bits below the range's point at
    // the likely position: fetch its text address while the hashes are counted.
    const int likely = lo + int((quint64(quint32(hash) << FBucketBits) * quint64(hi - lo)) >> 32);
    __builtin_prefetch(FTexts.data() + likely);
    // Hashes past the range belong to later ranges and are larger: only a range longer than
    // the window (the hashes of similar texts cluster) needs another window.
    int first = lo;
    int below = kBucketWindow;
    while (below == kBucketWindow && first + kBucketWindow <= count) {
        below = CountBelowWindow(hashes + first, hash);
        first += below;
    }
    if (below == kBucketWindow) [[unlikely]]
        first = int(std::lower_bound(hashes + first, hashes + hi, hash) - hashes);
    return first;
}

bool TStrList::Find(const QString& s, int& index) const
{
    if (!FSortByHash)
        return BinarySearch([&](int i) { return CompareStrings(FList[i].FString, s); }, index);

    // Different strings may share a hash: the first item of the run of equal hashes is the
    // insertion point, and the run is walked comparing texts.
    const qint32 hash = GetStringHash(s);
    const qint32* hashes = FHashes.constData();
    const int count = Count();
    // Equal texts are equal under every order; the exact test is the cheap common case.
    const bool indexed = FSorted && count >= kBucketMinCount;
    const int first = indexed ? FirstOfHashInRange(hash)
                              : int(std::lower_bound(hashes, hashes + count, hash) - hashes);
    for (int i = first; i < count && hashes[i] == hash; ++i) {
        const QString& item = FList[i].FString;
        const bool same = indexed ? SamePackedChars(FTexts[i], s) : SameChars(item, s);
        if (same || CompareStrings(item, s) == 0) [[likely]] {
            index = i;
            return true;
        }
    }
    index = first;
    return false;
}

void TStrList::BuildBuckets() const
{
    FBucketBits = BucketBitsFor(Count());
    FBucketMinCount = Count() / 2;
    FBucketMaxCount = int(std::min<qint64>(qint64(Count()) * 2, INT_MAX));
    FBucketStart.assign((size_t(1) << FBucketBits) + 1, Count());
    int bucket = 0;
    for (int i = 0; i < Count(); ++i)
        for (const int last = BucketOf(FHashes[i]); bucket <= last; ++bucket)
            FBucketStart[bucket] = i;
    FTexts.resize(size_t(Count()));
    for (int i = 0; i < Count(); ++i)
        FTexts[size_t(i)] = PackText(FList[i].FString);
    FBucketsValid = true;
}

void TStrList::AdjustBuckets(int index, qint32 hash, int delta, bool inserted)
{
    const int bucket = BucketOf(hash);
    const int end = FBucketStart[bucket + 1];
    // Only an item that keeps the hash order moves the starts by one; anything else
    // drops the index until the next lookup rebuilds it.
    if (!FSorted || !FSortByHash || index < FBucketStart[bucket] || index > end || (!inserted && index == end)) {
        FBucketsValid = false;
        return;
    }
    for (size_t b = bucket + 1; b < FBucketStart.size(); ++b)
        FBucketStart[b] += delta;
}

int TStrList::RemoveDuplicates()
{
    int removed = 0;
    for (int i = Count() - 1; i > 0; --i) {
        if (CompareStrings(FList[i - 1].FString, FList[i].FString) == 0) {
            Delete(i);
            ++removed;
        }
    }
    return removed;
}

qint32 TStrList::GetStringHash(QStringView s) const
{
    // h = rotl(h, 2) xor c over the characters is linear: a character ends up rotated by
    // 2 bits for every character after it, so characters 16 apart land on the same bits.
    // XORing them into 16 lanes first breaks the serial chain; lane l then needs a rotation
    // by 2 * (n - 1 - l) (mod 32): -2 * l per lane, then 2 * (n - 1) for all of them.
    const char16_t* p = s.utf16();
    const qsizetype n = s.size();
#ifdef SKARVO_HASH_AVX2
    if (kHasAvx2)
        return qint32(LaneHashAvx2(p, n, FCaseSensitive));
#endif
#ifdef __SSE2__
    const __m128i foldBit = _mm_set1_epi16(FCaseSensitive ? 0 : 32);
    auto load = [foldBit](const char16_t* from) {
        return FoldSimd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), foldBit);
    };
    // Lanes 0-7 in low, 8-15 in high.
    __m128i low = _mm_setzero_si128();
    __m128i high = _mm_setzero_si128();
    qsizetype i = 0;
    for (; i + 16 <= n; i += 16) {
        low = _mm_xor_si128(low, load(p + i));
        high = _mm_xor_si128(high, load(p + i + 8));
    }
    __m128i words = LaneWords(low, high);
    if (const int rest = int(n - i)) {
        // The last 16 characters (or the short text, right-aligned in zeros), with those
        // already counted masked off.
        __m128i tailLow, tailHigh;
        if (n >= 16) {
            tailLow = _mm_and_si128(load(p + n - 16), LoadMask(kTailMask + rest));
            tailHigh = _mm_and_si128(load(p + n - 8), LoadMask(kTailMask + rest + 8));
        } else {
            const TShortBlock block(p, n);
            tailLow = load(block.Chars);
            tailHigh = load(block.Chars + 8);
        }
        words = _mm_xor_si128(words, TailWords(tailLow, tailHigh, rest));
    }
    return qint32(FinishLanes(words, n));
#else
    char16_t lanes[16] = {};
    for (qsizetype i = 0; i < n; ++i)
        lanes[i % 16] ^= FCaseSensitive ? p[i] : FoldLower(p[i]);
    quint32 h = 0;
    for (int l = 0; l < 16; ++l)
        h ^= std::rotr(quint32(lanes[l]), 2 * l);
    return qint32(std::rotl(h, int(2 * ((n - 1) & 15))));
#endif
}

int TStrList::CompareStrings(const QString& a, const QString& b) const
{
    return CompareCase(a, b);
}

int TStrList::CompareCase(QStringView a, QStringView b) const
{
    return FCaseSensitive ? a.compare(b, Qt::CaseSensitive) : CompareTextAscii(a, b);
}

int TStrList::CompareHashes(int index1, int index2) const
{
    const qint32 a = FHashes[index1];
    const qint32 b = FHashes[index2];
    return a < b ? -1 : a > b ? 1 : 0;
}

template <class Compare> void TStrList::QuickSort(int l, int r, Compare& compare)
{
    // Hoare partition around the middle item; recursing into the smaller part only keeps
    // the stack shallow on a million items.
    while (l < r) {
        int i = l;
        int j = r;
        int p = int((unsigned(l) + unsigned(r)) >> 1);
        do {
            while (compare(i, p) < 0)
                ++i;
            while (compare(j, p) > 0)
                --j;
            if (i <= j) {
                if (i != j)
                    ExchangeItems(i, j);
                if (p == i)
                    p = j;
                else if (p == j)
                    p = i;
                ++i;
                --j;
            }
        } while (i <= j);
        if (j - l < r - i) {
            if (l < j)
                QuickSort(l, j, compare);
            l = i;
        } else {
            if (i < r)
                QuickSort(i, r, compare);
            r = j;
        }
    }
}

template <class Compare> void TStrList::SortWith(Compare compare)
{
    if (FSorted || Count() < 2)
        return;
    NotifyChanging();
    QuickSort(0, Count() - 1, compare);
    NotifyChanged();
}

void TStrList::CustomSort(const TSortCompare& compare)
{
    SortWith([&](int a, int b) { return compare(*this, a, b); });
}

void TStrList::Sort()
{
    if (FSortByHash)
        SortWith([this](int a, int b) { return CompareHashes(a, b); });
    else
        SortWith([this](int a, int b) { return CompareStrings(FList[a].FString, FList[b].FString); });
}

void TStrList::ResortIfSorted()
{
    if (!FSorted)
        return;
    FSorted = false;
    Sort();
    FSorted = true;
}

void TStrList::RecomputeHashes()
{
    for (int i = 0; i < Count(); ++i)
        FHashes[i] = GetStringHash(FList[i].FString);
    FBucketsValid = false;
}

void TStrList::SetSorted(bool value)
{
    if (FSorted == value)
        return;
    if (value)
        Sort();
    FSorted = value;
}

void TStrList::SetSortByHash(bool value)
{
    if (FSortByHash == value)
        return;
    FSortByHash = value;
    ResortIfSorted();
}

void TStrList::SetCaseSensitive(bool value)
{
    if (FCaseSensitive == value)
        return;
    FCaseSensitive = value;
    RecomputeHashes();
    ResortIfSorted();
}

void TStrList::NotifyChanged()
{
    FIsChanged = true;
    if (FUpdateCount == 0 && FOnChange)
        FOnChange(this);
}

void TStrList::NotifyChanging()
{
    if (FUpdateCount == 0 && FOnChanging)
        FOnChanging(this);
}

void TStrList::BeginUpdate()
{
    if (FUpdateCount == 0)
        NotifyChanging();
    ++FUpdateCount;
}

void TStrList::EndUpdate()
{
    --FUpdateCount;
    if (FUpdateCount == 0)
        NotifyChanged();
}

void TStrList::Assign(const TStrList& source)
{
    TUpdateGuard update(*this);
    Clear();
    for (int i = 0; i < source.Count(); ++i)
        AddObject(source.FList[i].FString, FOwnsObjects ? nullptr : source.FList[i].FObject);
}

QString TStrList::Text() const
{
    QString text;
    for (const TStrItem& item : FList)
        text += item.FString + QStringLiteral("\r\n");
    return text;
}

void TStrList::SetText(const QString& text)
{
    TUpdateGuard update(*this);
    Clear();
    for (const QString& line : SplitTextLines(text))
        Add(line);
}

QString TStrList::CommaText() const
{
    if (Count() == 1 && FList[0].FString.isEmpty())
        return QStringLiteral("\"\"");
    QString text;
    for (const TStrItem& item : FList) {
        bool quote = false;
        for (QChar c : item.FString) {
            if (c == u'\0')
                break;
            if (c.unicode() <= u' ' || c == u'"' || c == u',') {
                quote = true;
                break;
            }
        }
        if (quote)
            text += u'"' + QString(item.FString).replace(u'"', QStringLiteral("\"\"")) + u'"';
        else
            text += item.FString;
        text += u',';
    }
    text.chop(1);
    return text;
}

void TStrList::SetCommaText(const QString& text)
{
    TUpdateGuard update(*this);
    Clear();
    const qsizetype n = text.size();
    // The text ends at its end or at a NUL, as the files other programs wrote are read.
    auto at = [&](qsizetype i) { return i < n ? text[i] : QChar(u'\0'); };
    qsizetype p = 0;
    while (IsBlank(at(p)))
        ++p;
    while (at(p) != u'\0') {
        QString s;
        if (at(p) == u'"') {
            ++p;
            while (at(p) != u'\0') {
                if (at(p) == u'"') {
                    if (at(p + 1) != u'"') {
                        ++p;
                        break;
                    }
                    ++p;
                }
                s += at(p++);
            }
        } else {
            const qsizetype start = p;
            while (at(p).unicode() > u' ' && at(p) != u',')
                ++p;
            s = text.mid(start, p - start);
        }
        Add(s);
        while (IsBlank(at(p)))
            ++p;
        if (at(p) == u',') {
            if (at(p + 1) == u'\0')
                Add(QString());
            do
                ++p;
            while (IsBlank(at(p)));
        }
    }
}

QStringList TStrList::ToStringList() const
{
    QStringList list;
    list.reserve(Count());
    for (const TStrItem& item : FList)
        list << item.FString;
    return list;
}

int TStrList::IndexOfName(const QString& name) const
{
    for (int i = 0; i < Count(); ++i) {
        const QString& s = FList[i].FString;
        const qsizetype eq = s.indexOf(u'=');
        if (eq >= 0 && CompareStrings(s.left(eq), name) == 0)
            return i;
    }
    return -1;
}

QString TStrList::Values(const QString& name) const
{
    const int i = IndexOfName(name);
    return i < 0 ? QString() : FList[i].FString.mid(FList[i].FString.indexOf(u'=') + 1);
}

void TStrList::SetValues(const QString& name, const QString& value)
{
    const int i = IndexOfName(name);
    if (value.isEmpty()) {
        if (i >= 0)
            Delete(i);
    } else if (i < 0) {
        Add(name + u'=' + value);
    } else {
        Put(i, name + u'=' + value);
    }
}

void TStrList::LoadFromStream(QIODevice& stream)
{
    SetText(DecodeText(stream.readAll()));
}

void TStrList::SaveToStream(QIODevice& stream, TTextEncoding encoding)
{
    const QByteArray bytes = EncodeText(Text(), encoding);
    if (stream.write(bytes) != bytes.size())
        throw Exception(QStringLiteral("Stream write error"));
}

void TStrList::LoadFromFile(const QString& fileName)
{
    QFile file(fileName);
    OpenForReading(file);
    LoadFromStream(file);
}

void TStrList::SaveToFile(const QString& fileName, TTextEncoding encoding)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    SaveToStream(buffer, encoding);
    WriteFileAtomically(fileName, buffer.data());
}

// ---- Natural order

namespace {

// A middle part of NaturalCompare as a number: dashes at either end are separators, not
// signs; an empty part is 0; 2147483647 does not count as a number.
bool ParseMiddle(QStringView part, qint64& value)
{
    qsizetype b = 0;
    qsizetype e = part.size();
    while (b < e && part[b] == u'-')
        ++b;
    while (e > b && part[e - 1] == u'-')
        --e;
    while (b < e && part[b].unicode() <= u' ')
        ++b;
    while (e > b && part[e - 1].unicode() <= u' ')
        --e;
    value = 0;
    if (b == e)
        return true;
    const bool negative = part[b] == u'-';
    if (part[b] == u'-' || part[b] == u'+')
        ++b;
    if (b == e)
        return false;
    for (qsizetype i = b; i < e; ++i) {
        if (!IsDigit(part[i]))
            return false;
        value = value * 10 + (part[i].unicode() - u'0');
        if (value > qint64(INT_MAX) + 1)
            return false;
    }
    if (negative)
        value = -value;
    return value >= INT_MIN && value < INT_MAX;
}

} // namespace

int NaturalCompare(QStringView a, QStringView b, Qt::CaseSensitivity cs)
{
    auto same = [cs](QChar x, QChar y) {
        return cs == Qt::CaseSensitive ? x == y : FoldLower(x.unicode()) == FoldLower(y.unicode());
    };
    qsizetype n = 0;
    while (n < a.size() && n < b.size() && same(a[n], b[n]))
        ++n;
    while (n > 0 && IsDigit(a[n - 1]))
        --n;
    QStringView ra = a.sliced(n);
    QStringView rb = b.sliced(n);
    qsizetype m = 0;
    while (m < ra.size() && m < rb.size() && same(ra[ra.size() - 1 - m], rb[rb.size() - 1 - m]))
        ++m;
    while (m > 0 && IsDigit(ra[ra.size() - m]))
        --m;
    qint64 x, y;
    if (ParseMiddle(ra.chopped(m), x) && ParseMiddle(rb.chopped(m), y) && x != y)
        return int(std::clamp<qint64>(x - y, INT_MIN, INT_MAX));
    const int c = CompareTextAscii(a, b);
    if (c != 0 || cs == Qt::CaseInsensitive)
        return c;
    return a.compare(b, Qt::CaseSensitive);
}

void SplitFolderName(QStringView path, QStringView& folder, QStringView& name)
{
    qsizetype i = path.size();
    while (i > 0 && path[i - 1] != u'/' && path[i - 1] != u'\\')
        --i;
    folder = path.first(i);
    name = path.sliced(i);
}

int TObjectStringList::CompareStrings(const QString& a, const QString& b) const
{
    return NaturalCompare(a, b, Qt::CaseSensitive);
}

int TLiteFileList::CompareStrings(const QString& a, const QString& b) const
{
    QStringView folderA, nameA, folderB, nameB;
    SplitFolderName(a, folderA, nameA);
    SplitFolderName(b, folderB, nameB);
    const int c = NaturalCompare(folderA, folderB, Qt::CaseSensitive);
    return c != 0 ? c : NaturalCompare(nameA, nameB, Qt::CaseSensitive);
}
