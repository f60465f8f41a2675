/*
 * Maps each row id to the first record set position that holds it, in one of two forms. While row
 * ids lie close together it uses a table of position + 1 indexed from base_; otherwise it uses a
 * sorted list of (row id, position) pairs. build() picks the form from the spread of the keys.
 * add() keeps the table while each new row id fits and moves everything to the list once, for
 * good, when one does not.
 */
#include "platform/db/RowidPositions.h"

#include <algorithm>
#include <limits>

namespace db {

namespace {
// The table may hold twice as many places as row ids, and a few pages more.
constexpr std::uint64_t SpareSlots = 4096;
} // namespace

// Counts from the 32-bit maximum on are refused, since a slot stores position + 1 in 32 bits. For
// row ids 10, 11 and 13 the span is 3, which is under 2·3 + 4096, so they fit.
bool RowidPositions::fitsTable(std::int64_t low, std::int64_t high, std::size_t count) const {
    if (high < low || count >= std::numeric_limits<std::uint32_t>::max())
        return false;
    // The difference as unsigned: row ids span the whole 64-bit range.
    const std::uint64_t span = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
    return span < 2 * static_cast<std::uint64_t>(count) + SpareSlots;
}

void RowidPositions::build(const std::vector<std::int64_t>& keys) {
    count_ = keys.size();
    byRowid_.clear();
    list_.clear();
    table_ = true;
    base_ = 0;
    if (keys.empty())
        return;
    const auto [low, high] = std::minmax_element(keys.begin(), keys.end());
    if (!fitsTable(*low, *high, keys.size())) {
        table_ = false;
        list_.reserve(keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i)
            list_.emplace_back(keys[i], i);
        std::sort(list_.begin(), list_.end());
        return;
    }
    base_ = *low;
    // One slot per row id from low to high, with 0 meaning none: for 10, 11 and 13 the table is
    // [1, 2, 0, 3].
    byRowid_.assign(static_cast<std::size_t>(offsetOf(*high)) + 1, 0);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        std::uint32_t& slot = byRowid_[static_cast<std::size_t>(offsetOf(keys[i]))];
        // A repeated row id keeps its first position.
        if (slot == 0)
            slot = static_cast<std::uint32_t>(i + 1);
    }
}

std::uint64_t RowidPositions::offsetOf(std::int64_t rowid) const {
    return static_cast<std::uint64_t>(rowid) - static_cast<std::uint64_t>(base_);
}

void RowidPositions::toList() {
    list_.clear();
    list_.reserve(count_ + 1);
    // Walking the slots in order yields pairs already sorted by row id, so no sort is needed.
    for (std::size_t at = 0; at < byRowid_.size(); ++at)
        if (byRowid_[at] != 0)
            list_.emplace_back(base_ + static_cast<std::int64_t>(at),
                               static_cast<std::size_t>(byRowid_[at] - 1));
    byRowid_.clear();
    byRowid_.shrink_to_fit();
    table_ = false;
}

void RowidPositions::add(std::int64_t rowid, std::size_t position) {
    ++count_;
    if (table_) {
        // After an empty build, the first row id added becomes the base.
        if (byRowid_.empty())
            base_ = rowid;
        const std::int64_t high =
            byRowid_.empty()
                ? rowid
                : std::max(rowid, base_ + static_cast<std::int64_t>(byRowid_.size() - 1));
        // A row id below base_ has no slot, and a span grown too wide no longer fits; either one
        // moves everything to the list.
        if (rowid >= base_ && fitsTable(base_, high, count_)) {
            const auto at = static_cast<std::size_t>(offsetOf(rowid));
            if (at >= byRowid_.size())
                byRowid_.resize(at + 1, 0);
            if (byRowid_[at] == 0)
                byRowid_[at] = static_cast<std::uint32_t>(position + 1);
            return;
        }
        toList();
    }
    const std::pair<std::int64_t, std::size_t> entry(rowid, position);
    // upper_bound puts the entry after every pair with the same row id, because its position is
    // larger, so the earliest position stays first.
    list_.insert(std::upper_bound(list_.begin(), list_.end(), entry), entry);
}

std::optional<std::size_t> RowidPositions::find(std::int64_t rowid) const {
    if (table_) {
        if (rowid < base_ || offsetOf(rowid) >= byRowid_.size())
            return std::nullopt;
        const std::uint32_t slot = byRowid_[static_cast<std::size_t>(offsetOf(rowid))];
        if (slot == 0)
            return std::nullopt;
        return static_cast<std::size_t>(slot - 1);
    }
    // Searching for (rowid, 0) lands on the first pair with that row id, which holds its earliest
    // position.
    const auto it = std::lower_bound(list_.begin(), list_.end(),
                                     std::pair<std::int64_t, std::size_t>(rowid, 0));
    if (it == list_.end() || it->first != rowid)
        return std::nullopt;
    return it->second;
}

} // namespace db
