/*
 * Checks that db::RowidPositions answers find with the first index a row id holds in a list, or
 * nullopt when the id is absent, exactly as a linear std::find over the same list does. Each shape
 * is built from its starting ids and checked, then grown one id at a time with add and checked
 * again after every step, so repeats, misses and the int64 extremes are all covered.
 */
#include "platform/db/RowidPositions.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// The first position of `rowid` in `keys`, found the plain way.
std::optional<std::size_t> firstPosition(const std::vector<std::int64_t>& keys,
                                         std::int64_t rowid) {
    const auto it = std::find(keys.begin(), keys.end(), rowid);
    if (it == keys.end())
        return std::nullopt;
    return static_cast<std::size_t>(it - keys.begin());
}

// Every row id of the set, its neighbours and the far ends are found where
// the plain search finds them.
void expectFoundAsPlainly(const db::RowidPositions& positions,
                          const std::vector<std::int64_t>& keys) {
    // The far ends, 0 and -1 are asked whether or not the set holds them, so misses are checked as
    // well as hits.
    std::vector<std::int64_t> asked = {std::numeric_limits<std::int64_t>::min(),
                                       std::numeric_limits<std::int64_t>::max(), 0, -1};
    for (const std::int64_t key : keys) {
        asked.push_back(key);
        // The guards keep key - 1 and key + 1 from overflowing at the int64 limits.
        if (key > std::numeric_limits<std::int64_t>::min())
            asked.push_back(key - 1);
        if (key < std::numeric_limits<std::int64_t>::max())
            asked.push_back(key + 1);
    }
    for (const std::int64_t rowid : asked)
        ASSERT_EQ(positions.find(rowid), firstPosition(keys, rowid)) << "row id " << rowid;
}

} // namespace

TEST(RowidPositionsTest, EachRowIdIsFoundAtItsFirstPositionWhateverTheRowIdsAreAndAsTheyAreAdded) {
    // The fixed seed makes the shuffles and the sparse ids the same on every run.
    std::mt19937_64 random(7);
    const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    const std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    struct Shape {
        std::string name;
        std::vector<std::int64_t> keys;
        std::vector<std::int64_t> added;
    };
    std::vector<std::int64_t> dense(3000);
    for (std::size_t i = 0; i < dense.size(); ++i)
        dense[i] = static_cast<std::int64_t>(i) + 1;
    std::shuffle(dense.begin(), dense.end(), random);
    std::vector<std::int64_t> gappy;
    // Even ids from 2 to 6000, skipping multiples of 6: i = 3 would give 6, so the ids run 2, 4,
    // 8, 10, 14.
    for (std::int64_t i = 1; i <= 3000; ++i)
        if (i % 3 != 0)
            gappy.push_back(i * 2);
    std::shuffle(gappy.begin(), gappy.end(), random);
    std::vector<std::int64_t> sparse;
    for (int i = 0; i < 500; ++i)
        sparse.push_back(static_cast<std::int64_t>(random() >> 1) - (highest / 2));
    const std::vector<Shape> shapes = {
        {"empty, then added", {}, {5, 6, 7, 100000, 8}},
        {"dense, added after the end", dense, {3001, 3002, 3003}},
        {"dense, added far past the end", dense, {3001, 5000000, 3002}},
        {"dense, added below the lowest", dense, {0, -5, 3001}},
        {"dense, a row id given again", dense, {17, 3001, 3001}},
        {"with gaps", gappy, {6001, 6003}},
        {"sparse", sparse, {1, 2, 3}},
        {"the far ends", {lowest, highest, 0, -1, 1}, {lowest, 2}},
        {"the top end, dense", {highest - 2, highest - 1, highest}, {highest - 3}},
        {"the bottom end, dense", {lowest + 1, lowest, lowest + 2}, {lowest + 3}},
        {"one, repeated", {9, 9, 9}, {9}},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::vector<std::int64_t> keys = shape.keys;
        db::RowidPositions positions;
        positions.build(keys);
        expectFoundAsPlainly(positions, keys);
        for (const std::int64_t rowid : shape.added) {
            keys.push_back(rowid);
            // The position given is the index just pushed, so for a repeated id find must still
            // report its earlier index.
            positions.add(rowid, keys.size() - 1);
            expectFoundAsPlainly(positions, keys);
        }
    }
}
