/*
 * Collects the texts of several sources, keeping the first and noting whether a later one differs
 * from it.
 */
#include <bit>
#include <utility>

#include "barcode/robust/symbol_readers.h"

namespace kesvar::robust {

void Readings::Add(std::string text) {
    // One bit per source: two readings from source 3 count once towards needed_. source_ must stay
    // below 32.
    sources_ |= std::uint32_t{1} << source_;
    if (!text_) {
        text_ = std::move(text);
    } else if (*text_ != text) {
        conflict_ = true;
    }
}

std::optional<std::string> Readings::Agreed() const {
    if (std::popcount(sources_) < needed_) return std::nullopt;
    return Unanimous();
}

std::optional<std::string> Readings::Unanimous() const {
    if (conflict_) return std::nullopt;
    return text_;
}

// Two readings that differ leave no text for good.
bool Readings::Settled() const { return conflict_; }

}  // namespace kesvar::robust
