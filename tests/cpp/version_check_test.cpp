/*
 * Checks how a version string is cut to its major and minor numbers, and how such a short version
 * is compared with a full one.
 */
#include "interpreter/version_check.h"

#include <gtest/gtest.h>

namespace {

TEST(MajorMinor, TakesTheLeadingMajorAndMinor) {
    struct Case {
        const char* version;
        const char* expected;
    } cases[] = {
        {"3.8.18 (default, Nov  1 2026, 10:00:00)", "3.8"},
        {"3.10.13 (main)", "3.10"},
        {"3.13.0rc1", "3.13"},
        {"3.8", "3.8"},
        {"3", "3"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char out[16];
        langs::major_minor(c.version, out, sizeof out);
        // Printing the input tells which case of the loop failed.
        EXPECT_STREQ(c.expected, out) << c.version;
    }
}

TEST(MajorMinor, CutsToTheBuffer) {
    // Room for two characters and the terminator, so 3.10 is cut after the dot.
    char out[3];
    langs::major_minor("3.10.1", out, sizeof out);
    EXPECT_STREQ("3.", out);
}

TEST(VersionsDiffer, ComparesTheWholeMinorVersion) {
    EXPECT_FALSE(langs::versions_differ("3.8", "3.8.18 (default)"));
    EXPECT_TRUE(langs::versions_differ("3.8", "3.9.18 (default)"));
    EXPECT_TRUE(langs::versions_differ("3.8", "2.8.1"));
    // Two-digit minors must not be cut to "3.1".
    EXPECT_TRUE(langs::versions_differ("3.10", "3.11.7"));
    // A plain prefix comparison would wrongly match these two.
    EXPECT_TRUE(langs::versions_differ("3.1", "3.10.13"));
    EXPECT_FALSE(langs::versions_differ("3.12", "3.12.1 (main)"));
}

}  // namespace
