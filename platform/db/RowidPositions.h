#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace db {

// Where each row id stands in a record set: the first position that holds
// it. Row ids as a table hands them out (each one more than the last, few
// gaps) are looked up in a table by row id, with no sorting and no search;
// any others in a sorted list.
class RowidPositions {
public:
    // The positions of `keys`, the row ids in record set order.
    void build(const std::vector<std::int64_t>& keys);
    // `rowid` now stands at `position`, after every position noted so far.
    void add(std::int64_t rowid, std::size_t position);
    std::optional<std::size_t> find(std::int64_t rowid) const;

private:
    bool fitsTable(std::int64_t low, std::int64_t high, std::size_t count) const;
    void toList();
    // How far `rowid` (not below base_) lies past base_.
    std::uint64_t offsetOf(std::int64_t rowid) const;

    bool table_ = true;
    std::int64_t base_ = 0;
    std::size_t count_ = 0;
    std::vector<std::uint32_t> byRowid_; // position + 1 at rowid - base_; 0: none
    std::vector<std::pair<std::int64_t, std::size_t>> list_; // (row id, position), sorted
};

} // namespace db
