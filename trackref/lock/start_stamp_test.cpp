/*
 * Checks that startedBefore orders stamps by clock first and by tie-breaker within one clock
 * reading, and never both ways round.
 */
#include "trackref/lock/start_stamp.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(StartStamp, TheClockOrdersAndTheTieBreakerOrdersOneReading) {
    struct Row {
        const char* name;
        StartStamp earlier;
        StartStamp later;
    };
    // The first and last rows give the earlier stamp the larger tie-breaker: {100, 900} still
    // comes before {101, 1}, as the clock alone decides there.
    const std::vector<Row> rows = {
        {"a later reading", {100, 900}, {101, 1}},
        {"the same reading, a larger tie-breaker", {100, 1}, {100, 2}},
        {"the largest values", {~0ull - 1, ~0ull}, {~0ull, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(startedBefore(row.earlier, row.later));
        EXPECT_FALSE(startedBefore(row.later, row.earlier));
        EXPECT_NE(row.earlier, row.later);
    }
    const StartStamp same{100, 7};
    EXPECT_FALSE(startedBefore(same, same)) << "a stamp is not before itself";
    EXPECT_EQ(same, (StartStamp{100, 7}));
}

}  // namespace
