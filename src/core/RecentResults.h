#pragma once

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
        TSlot& slot = FSlots[SlotOf(key)];
        if (!slot.Filled || slot.Key != key) {
            slot.Value = compute(key);
            slot.Key = key;
            slot.Filled = true;
        }
        return slot.Value;
    }

private:
    // From the length and the last characters only: a full hash would cost as much as a good
    // part of what is saved, and keys of one kind (URLs, types) differ mostly at their ends. A
    // poor spread costs hits, never a wrong value.
    static std::size_t SlotOf(const QString& key)
    {
        std::size_t h = std::size_t(key.size());
        const qsizetype from = key.size() > 16 ? key.size() - 16 : 0;
        for (qsizetype i = from; i < key.size(); ++i)
            h = h * 31 + key[i].unicode();
        return h % Slots;
    }

    struct TSlot
    {
        QString Key;
        T Value {};
        bool Filled = false;
    };
    std::array<TSlot, Slots> FSlots {};
};
