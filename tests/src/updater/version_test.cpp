/*
 * Checks Version::parse on strings it must accept or refuse, then the parts it splits out, then
 * the ordering of parsed results. Each parse result is dereferenced only to reach a version known
 * to parse.
 */
#include <gtest/gtest.h>

#include "updater/version.hpp"

using quorvex::updater::Version;

namespace {

TEST(Version, ParsesOnlySemanticVersions) {
    for (const char* good : {"3.0.17", "0.0.0", "10.20.30", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7",
                             "1.0.0-x.7.z.92", "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85",
                             "18446744073709551615.0.0"}) {
        EXPECT_TRUE(Version::parse(good)) << good;
    }
    // The last entry is 2^64, one more than the 18446744073709551615 accepted above, so an
    // overflowing number must be refused, not wrapped to 0.
    for (const char* bad : {"", "3", "3.0", "3.0.17.1", "v3.0.17", "03.0.17", "3.0.017", "3.0.17-", "3.0.17+",
                            "3.0.17-beta..1", "3.0.17-01", "3.0.17-be_ta", " 3.0.17", "3.0.-1",
                            "18446744073709551616.0.0"}) {
        EXPECT_FALSE(Version::parse(bad)) << bad;
    }
    auto v = Version::parse("1.2.3-rc.4+build.5");
    // Stops the test on failure, because the lines below dereference v.
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 1u);
    EXPECT_EQ(v->minor, 2u);
    EXPECT_EQ(v->patch, 3u);
    EXPECT_EQ(v->pre, (std::vector<std::string>{"rc", "4"}));
    EXPECT_EQ(v->build, (std::vector<std::string>{"build", "5"}));
}

TEST(Version, OrdersByPrecedence) {
    // Each strictly older than the next.
    const char* ascending[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                               "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                               "1.0.0+build",  "1.0.1",         "1.1.0",            "2.0.0",
                               "3.0.17-beta",  "3.0.17",        "3.0.18",           "10.0.0"};
    // Compares neighbours only. Numeric identifiers compare as numbers (beta.2 before beta.11),
    // and build metadata counts: 1.0.0 sorts before 1.0.0+build.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        EXPECT_LT(*Version::parse(ascending[i]), *Version::parse(ascending[i + 1]))
            << ascending[i] << " < " << ascending[i + 1];
    }
    EXPECT_EQ(*Version::parse("3.0.17"), *Version::parse("3.0.17"));
}

} // namespace
