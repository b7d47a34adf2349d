#include "core/Exception.h"
#include "url/UrlPattern.h"

#include <gtest/gtest.h>

namespace {

QStringList Expanded(const char* pattern, const QStringList* values = nullptr)
{
    QStringList result;
    ExpandUrlPattern(QString::fromLatin1(pattern), result, values);
    return result;
}

QStringList L(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items)
        list += QString::fromLatin1(item);
    return list;
}

TEST(ExpandUrlPattern, RangesChoicesAndBackReferences)
{
    struct
    {
        const char* Pattern;
        QStringList Urls;
    } cases[] = {
        {"http://h/[08-10].jpg", L({"http://h/08.jpg", "http://h/09.jpg", "http://h/10.jpg"})},
        {"x[a-c:2]", L({"xa", "xc"})},
        {"x[1-7:3]", L({"x1", "x4", "x7"})},
        {"{x,y}.jpg", L({"x.jpg", "y.jpg"})},
        {"{x, \"y z\"}", L({"x", "y z"})},
        {"[5-1]", {}},
        {"[9-b]", L({"9"})},
        {"[a8-b1]", L({"a8", "a9", "b0", "b1"})},
        {"[y-ab]", {}}, // letter ends compare as text, and "y" sorts after "ab"
        {"img[1-3]_[#1].jpg", L({"img1_1.jpg", "img2_2.jpg", "img3_3.jpg"})},
        {"[1-2]{a,b}", L({"1a", "1b", "2a", "2b"})},
        {"{a,b}[1-2]/[#2]", L({"a1/1", "a2/2", "b1/1", "b2/2"})},
        {"[1-2]-[#1]{p,q}[#2]", L({"1-1pp", "1-1qq", "2-2pp", "2-2qq"})},
        {"plain{one}[x]", L({"plain{one}[x]"})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Expanded(c.Pattern), c.Urls) << c.Pattern;
}

TEST(ExpandUrlPattern, ListValues)
{
    const QStringList values = L({"p", "q"});
    EXPECT_EQ(Expanded("h/[#LIST]/[#1]/[1-2]", &values), L({"h/p/p/1", "h/p/p/2", "h/q/q/1", "h/q/q/2"}));
    EXPECT_EQ(Expanded("h/[1-2]", &values), L({"h/1", "h/2"})) << "no [#list]: values unused";
    // A value that holds the list mark itself is inserted once, not expanded again.
    const QStringList self = L({"[#list]"});
    EXPECT_EQ(Expanded("a[#list]", &self), L({"a[#list]"}));
}

// The message of the error the expansion raises, or empty.
QString ErrorOf(const char* pattern, QStringList& result)
{
    try {
        ExpandUrlPattern(QString::fromLatin1(pattern), result);
    } catch (const Exception& e) {
        return e.Message();
    }
    return {};
}

TEST(ExpandUrlPattern, Failures)
{
    QStringList result;
    EXPECT_EQ(ErrorOf("{a,b}[1-3:0]", result), u"Invalid step value (0)");
    EXPECT_EQ(ErrorOf("[1-2:99999999999]", result), u"Invalid step value (0)");
    EXPECT_TRUE(result.isEmpty());
    // Ranges whose values expand to nothing still count towards the limit.
    EXPECT_EQ(ErrorOf("{a,b}[1-10000001][5-1]", result), u"10,000,000 limit is reached!");
}

TEST(IncrementAlnum, CarriesLikeAnOdometer)
{
    const std::pair<const char*, const char*> cases[] = {
        {"az", "ba"}, {"zz", "aaa"}, {"a9", "b0"}, {"99", "100"}, {"ZZ", "AAA"}, {"9z", "10a"}, {"b", "c"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(IncrementAlnum(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
}

} // namespace
