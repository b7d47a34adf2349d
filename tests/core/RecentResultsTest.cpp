#include "core/RecentResults.h"

#include <QStringList>

#include <gtest/gtest.h>

TEST(RecentResults, GivesEachKeyItsOwnValueWhateverSharesItsSlot)
{
    // Two slots for five keys: slots are shared, and a key whose slot moved on is computed again.
    TRecentResults<QString, 2> recent;
    int computed = 0;
    const auto upper = [&computed](const QString& key) {
        ++computed;
        return key.toUpper();
    };
    const QStringList keys = {QStringLiteral("a"), QStringLiteral("b"), QString(), QStringLiteral("c"),
                              QStringLiteral("d")};
    for (int round = 0; round < 3; ++round)
        for (const QString& key : keys)
            EXPECT_EQ(recent.Get(key, upper), key.toUpper()) << qPrintable(key);
    EXPECT_GT(computed, 5) << "the keys cannot all keep a slot";

    const int before = computed;
    EXPECT_EQ(recent.Get(QStringLiteral("d"), upper), QStringLiteral("D"));
    EXPECT_EQ(computed, before) << "the last key is still in its slot";
}
