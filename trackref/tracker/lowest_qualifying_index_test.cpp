/*
 * Drives the search with a recording predicate and checks both its result and the exact indices it
 * asked. Each row says which indices qualify and where the predicate cannot tell; the last index
 * asked shows where the search stopped.
 */
#include "trackref/tracker/lowest_qualifying_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

struct LowestCase {
    const char* name;
    std::vector<uint32_t> qualifying;
    std::optional<uint32_t> unknownAt;  // the index at which it cannot tell
    std::optional<uint32_t> expected;
    std::vector<uint32_t> lastAsked;  // the last index asked, as a one-element list
};

TEST(LowestQualifyingIndex, AsksUpwardsFromOneAndStopsAtTheFirstAnswer) {
    // An unknown matters only if it comes before the find: with 9 qualifying and 4 unknown the
    // search ends at 4 with none, while with 2 qualifying it never gets to 4.
    const std::vector<LowestCase> rows = {
        {"lowest of two", {9, 3}, std::nullopt, 3, {3}},
        {"index 0 never asked", {0}, std::nullopt, std::nullopt, {63}},
        {"index 63 found", {63}, std::nullopt, 63, {63}},
        {"none qualifies", {}, std::nullopt, std::nullopt, {63}},
        {"cannot tell before the find", {9}, 4, std::nullopt, {4}},
        {"found before it cannot tell", {2}, 4, 2, {2}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint32_t> asked;
        const auto found = lowestQualifyingIndex([&](uint32_t index) -> std::optional<bool> {
            asked.push_back(index);
            // An empty optional equals no index, so rows without an unknown never take this
            // branch.
            if (row.unknownAt == index) {
                return std::nullopt;
            }
            return std::find(row.qualifying.begin(), row.qualifying.end(), index) !=
                   row.qualifying.end();
        });
        EXPECT_EQ(found, row.expected);
        // front() and back() below are undefined on an empty vector, so the test must stop here.
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.front(), 1u);
        for (size_t i = 1; i < asked.size(); ++i) {
            EXPECT_EQ(asked[i], asked[i - 1] + 1) << "in increasing order, none skipped";
        }
        EXPECT_EQ(std::vector<uint32_t>{asked.back()}, row.lastAsked);
    }
}

}  // namespace
