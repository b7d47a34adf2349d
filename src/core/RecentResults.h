#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <cstddef>

// The results a costly pure function gave most recently, for arguments that come back again
// and again: each of a fixed number of slots keeps the last key that hashed to it, so the
// memory stays bounded whatever the input.
//
// Thread: one thread; keep one per thread (thread_local).
template <typename T, std::size_t Slots = 256>
class TRecentResults
{
public:
    // The value compute(key) gives, computed only when the key's slot holds another key. The
    // reference stays valid until the next call.
    template <typename Compute>
    const T& Get(const QString& key, Compute compute)
    {
        TSlot& slot = FSlots[qHash(key) % Slots];
        if (!slot.Filled || slot.Key != key) {
            slot.Value = compute(key);
            slot.Key = key;
            slot.Filled = true;
        }
        return slot.Value;
    }

private:
    struct TSlot
    {
        QString Key;
        T Value {};
        bool Filled = false;
    };
    std::array<TSlot, Slots> FSlots {};
};
