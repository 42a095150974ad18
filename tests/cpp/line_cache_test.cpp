/*
 * Exercises LineCache with a value type that counts its references and a malloc-backed allocator
 * that can be told to fail. The tests cover misses, sorted insertion, repeated lines, growth and
 * failed allocation. The allocator's state is static and shared by the tests, so the fixture
 * resets it around each one, and a test uses a single cache because only the last block is
 * remembered.
 */
#include "interpreter/line_cache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

struct Counted {
    int references = 0;
};

// Allocation that can be made to fail, and reference counts that can be read.
// The table never frees its block, as it lives as long as the process: each
// test frees the one it handed out last, so that the leak checker of the
// sanitizer build reports only a block that the table itself lost.
struct TestTraits {
    static inline bool fail_allocation = false;
    static inline void* block = nullptr;
    static void* allocate(std::size_t bytes) {
        return fail_allocation ? nullptr : (block = std::malloc(bytes));
    }
    // A refused call leaves block as it was, since the old allocation is still live and TearDown
    // has to free it.
    static void* reallocate(void* old, std::size_t bytes) {
        return fail_allocation ? nullptr : (block = std::realloc(old, bytes));
    }
    static void retain(Counted* value) { ++value->references; }
};

using Cache = langs::LineCache<Counted, TestTraits>;

class LineCacheTest : public ::testing::Test {
protected:
    // The failed allocation test ends with the flag set, which would otherwise carry over into a
    // later test.
    void SetUp() override { TestTraits::fail_allocation = false; }
    void TearDown() override {
        std::free(TestTraits::block);
        // Without this, a test that allocates nothing would free the previous test's block again.
        TestTraits::block = nullptr;
    }
    std::vector<int> lines(const Cache& cache) {
        std::vector<int> result;
        for (int i = 0; i < cache.count(); ++i) {
            result.push_back(cache.line_at(i));
        }
        return result;
    }
};

TEST_F(LineCacheTest, EmptyTableMisses) {
    Cache cache;
    EXPECT_EQ(nullptr, cache.find(42));
    EXPECT_EQ(0, cache.capacity());
}

TEST_F(LineCacheTest, KeepsLinesSortedWhateverTheInsertionOrder) {
    Cache cache;
    Counted values[6];
    const int order[] = {42, 10, 45, 1, 20, 36};
    for (int i = 0; i < 6; ++i) {
        cache.insert(order[i], &values[i]);
    }
    EXPECT_EQ((std::vector<int>{1, 10, 20, 36, 42, 45}), lines(cache));
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(&values[i], cache.find(order[i]));
        EXPECT_EQ(1, values[i].references);
    }
    // The misses fall before the first line, between 20 and 36, and past the last line.
    EXPECT_EQ(nullptr, cache.find(0));
    EXPECT_EQ(nullptr, cache.find(21));
    EXPECT_EQ(nullptr, cache.find(46));
}

TEST_F(LineCacheTest, KeepsARowMadeMeanwhile) {
    Cache cache;
    Counted first, second;
    EXPECT_EQ(&first, cache.insert(21, &first));
    EXPECT_EQ(&first, cache.insert(21, &second));
    EXPECT_EQ(1, cache.count());
    EXPECT_EQ(&first, cache.find(21));
    EXPECT_EQ(1, first.references);
    EXPECT_EQ(0, second.references);
}

TEST_F(LineCacheTest, GrowsBySixtyFourRows) {
    Cache cache;
    std::vector<Counted> values(130);
    for (int line = 0; line < 130; ++line) {
        cache.insert(129 - line, &values[line]);  // descending: every insert shifts
        if (line == 63) {
            EXPECT_EQ(64, cache.capacity());
        }
    }
    EXPECT_EQ(130, cache.count());
    // 130 rows need three steps of 64.
    EXPECT_EQ(192, cache.capacity());
    for (int line = 0; line < 130; ++line) {
        EXPECT_EQ(&values[129 - line], cache.find(line));
    }
}

TEST_F(LineCacheTest, FailedAllocationOnlySkipsCaching) {
    Cache cache;
    Counted value;
    TestTraits::fail_allocation = true;
    cache.insert(10, &value);
    EXPECT_EQ(nullptr, cache.find(10));
    EXPECT_EQ(0, value.references);

    TestTraits::fail_allocation = false;
    std::vector<Counted> values(64);
    for (int line = 0; line < 64; ++line) {
        cache.insert(line, &values[line]);
    }
    TestTraits::fail_allocation = true;
    Counted extra;
    cache.insert(100, &extra);
    EXPECT_EQ(64, cache.count());
    EXPECT_EQ(nullptr, cache.find(100));
    EXPECT_EQ(0, extra.references);
    EXPECT_EQ(&values[5], cache.find(5));
}

}  // namespace
