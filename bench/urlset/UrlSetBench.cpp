// The URL sets of a project: a million URL keys in a hashed TStrList (bulk-loaded unsorted,
// then sorted once), against a QSet<QString> of the same keys. Prints insert time, lookups
// per second for present and absent keys, and heap bytes per entry (key text included).

#include "project/StrList.h"

#include <QSet>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// A million keys go into each container. main makes a quarter as many, 250,000, absent keys for
// the miss lookups, and divides each heap difference by this count.
constexpr int kKeys = 1000000;

// URL keys in the shapes crawls meet: galleries, CDN paths, dated articles, script queries.
std::vector<QString> MakeKeys(std::mt19937_64& rng, int count, const QString& salt)
{
    // There are 300 hosts, named by index. For i = 5, 5 % 3 = 2 gives the prefix cdn5 (from 5 % 7)
    // and 5 % 4 = 1 gives net, so the unsalted host is cdn5.site5.net; the salt goes in front of
    // site.
    std::vector<QString> hosts;
    for (int i = 0; i < 300; ++i)
        hosts.push_back(QStringLiteral("%1.%2site%3.%4")
                            .arg(i % 3 == 0 ? u"www"_qs : i % 3 == 1 ? u"img"_qs : u"cdn%1"_qs.arg(i % 7))
                            .arg(salt)
                            .arg(i)
                            .arg(i % 4 == 0 ? u"com"_qs : i % 4 == 1 ? u"net"_qs : i % 4 == 2 ? u"org"_qs : u"co.uk"_qs));
    // pick(8) indexes these eight words, so the two must stay the same size.
    const QString words[] = {u"gallery"_qs, u"photos"_qs, u"album"_qs, u"news"_qs, u"media"_qs, u"archive"_qs,
                             u"users"_qs, u"post"_qs};
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };

    // Duplicates are dropped and drawn again, so exactly count distinct keys come back. The set is
    // freed on return, before main takes its first heap reading.
    QSet<QString> seen;
    std::vector<QString> keys;
    keys.reserve(count);
    while (int(keys.size()) < count) {
        const QString& host = hosts[pick(int(hosts.size()))];
        QString key;
        switch (pick(4)) {
        case 0:
            key = QStringLiteral("http://%1/%2/%3/img_%4.jpg").arg(host, words[pick(8)]).arg(pick(100000)).arg(pick(1000));
            break;
        case 1:
            // Two random bytes as two hex digits each, then 40 random bits as ten zero-padded hex
            // digits, as in /i/0a/c3/00004f2b91.jpg.
            key = QStringLiteral("http://%1/i/%2/%3/%4.jpg")
                      .arg(host)
                      .arg(pick(256), 2, 16, QChar(u'0'))
                      .arg(pick(256), 2, 16, QChar(u'0'))
                      .arg(qulonglong(rng() & 0xFFFFFFFFFFull), 10, 16, QChar(u'0'));
            break;
        case 2:
            key = QStringLiteral("http://%1/%2/%3/%4/story-%5.html")
                      .arg(host, words[pick(8)])
                      .arg(2000 + pick(25))
                      .arg(1 + pick(12), 2, 10, QChar(u'0'))
                      .arg(pick(1000000));
            break;
        default:
            key = QStringLiteral("http://%1/index.php?page=%2&id=%3").arg(host).arg(pick(5000)).arg(pick(100000));
            break;
        }
        if (!seen.contains(key)) {
            seen.insert(key);
            keys.push_back(key);
        }
    }
    return keys;
}

// Bytes that glibc's malloc has handed out and not got back. Two readings around a build give its
// heap cost, as long as nothing else allocates in between.
size_t HeapInUse()
{
    return mallinfo2().uordblks;
}

double Seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

using TContains = std::function<bool(const QString&)>;

// Lookups per second of two containers over the same probes. Passes alternate between the
// two, so that a machine busy with other work slows both alike; the best of seven counts.
std::pair<double, double> LookupRates(const std::vector<QString>& probes, const TContains& a, const TContains& b,
                                      bool expected)
{
    // Start above any real time so the first pass always sets the best; the shortest time gives
    // the highest rate.
    double bestA = 1e30, bestB = 1e30;
    for (int pass = 0; pass < 7; ++pass) {
        for (auto [contains, best] : {std::pair{&a, &bestA}, std::pair{&b, &bestB}}) {
            // Any answer that differs from expected is counted and reported, but the pass is timed
            // all the same.
            int wrong = 0;
            *best = std::min(*best, Seconds([&] {
                for (const QString& p : probes)
                    wrong += (*contains)(p) != expected;
            }));
            if (wrong)
                std::fprintf(stderr, "%d wrong answers\n", wrong);
        }
    }
    return {double(probes.size()) / bestA, double(probes.size()) / bestB};
}

// A deep copy, so that no container shares text with the probes or with the other one.
QString Copy(const QString& s)
{
    return QString(s.constData(), s.size());
}

struct TRow
{
    double InsertSeconds, HitRate, MissRate, BytesPerEntry;
};

void Print(const char* name, const TRow& r)
{
    std::printf("%-22s %10.3f %16.0f %16.0f %12.1f\n", name, r.InsertSeconds, r.HitRate, r.MissRate,
                r.BytesPerEntry);
}

} // namespace

int main()
{
    // A fixed seed makes every run draw the same keys, probes and absent keys.
    std::mt19937_64 rng(20240501);
    const std::vector<QString> keys = MakeKeys(rng, kKeys, QString());
    // With salt x every host reads like cdn5.xsite5.net, a form no unsalted key has, so every
    // probe of these must miss.
    const std::vector<QString> absent = MakeKeys(rng, kKeys / 4, u"x"_qs);
    std::vector<QString> probes;
    probes.reserve(keys.size());
    for (const QString& k : keys)
        probes.push_back(Copy(k));
    std::shuffle(probes.begin(), probes.end(), rng);
    qsizetype chars = 0;
    for (const QString& k : keys)
        chars += k.size();

    TRow list{}, setRow{};
    // Taken after the keys and probes exist, so only the list and its copied key text count in the
    // difference.
    const size_t listBefore = HeapInUse();
    auto* urls = new TStrList;
    urls->SetSortByHash(true);
    // The single sort is inside the timed work, so insert seconds cover both loading and sorting.
    list.InsertSeconds = Seconds([&] {
        for (const QString& k : keys)
            urls->Add(Copy(k));
        urls->SetSorted(true);
    });
    int index;
    urls->Find(keys[0], index); // the first lookup builds the range index; count it too
    list.BytesPerEntry = double(HeapInUse() - listBefore) / kKeys;

    const size_t setBefore = HeapInUse();
    auto* set = new QSet<QString>;
    setRow.InsertSeconds = Seconds([&] {
        for (const QString& k : keys)
            set->insert(Copy(k));
    });
    setRow.BytesPerEntry = double(HeapInUse() - setBefore) / kKeys;

    // Both lambdas capture by reference, so the containers must live until the lookups end; they
    // are deleted only after the hash scan.
    const TContains inList = [&](const QString& s) { return urls->Find(s, index); };
    const TContains inSet = [&](const QString& s) { return set->contains(s); };
    std::tie(list.HitRate, setRow.HitRate) = LookupRates(probes, inList, inSet, true);
    std::tie(list.MissRate, setRow.MissRate) = LookupRates(absent, inList, inSet, false);

    // run counts entries in a row that share the hash of the one before: hashes 5, 5, 9 give runs
    // 1, 2, 1, so distinct is 2 and longest is 2. distinct counts different hashes only if equal
    // hashes sit next to each other.
    int distinct = 0, longest = 0, run = 0;
    for (int i = 0; i < urls->Count(); ++i) {
        run = i > 0 && urls->Hash(i) == urls->Hash(i - 1) ? run + 1 : 1;
        distinct += run == 1;
        longest = std::max(longest, run);
    }
    std::printf("URL set: %d keys, %.1f characters on average; %d distinct hashes, longest run %d\n\n", kKeys,
                double(chars) / kKeys, distinct, longest);
    delete urls;
    delete set;

    std::printf("%-22s %10s %16s %16s %12s\n", "", "insert s", "hit lookups/s", "miss lookups/s", "bytes/entry");
    Print("TStrList (by hash)", list);
    Print("QSet<QString>", setRow);
    // Lookup ratios above 1.00 mean TStrList does more lookups per second; for memory, a ratio
    // below 1.00 means it takes fewer bytes.
    std::printf("\nTStrList / QSet: hit lookups %.2fx, miss lookups %.2fx, memory %.2fx "
                "(target: lookups >= 1.00x, memory <= 1.50x)\n",
                list.HitRate / setRow.HitRate, list.MissRate / setRow.MissRate, list.BytesPerEntry / setRow.BytesPerEntry);
    return 0;
}
