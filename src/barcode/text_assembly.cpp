/*
 * Looks up patterns one by one and appends their symbols to a fixed buffer kept NUL-terminated;
 * the outer two are cut off beforehand through a view, without copying strings.
 */
#include "barcode/text_assembly.h"

#include <algorithm>
#include <cstring>

namespace kesvar {

int JoinSymbols(const PatternSymbols& patternSymbols, std::span<const std::string> patterns,
                WorkText& text) {
    std::size_t length = 0;
    text[0] = '\0';
    for (const std::string& pattern : patterns) {
        const char* symbol = LookupPattern(patternSymbols, pattern);
        if (symbol == nullptr) continue;
        // One place stays reserved for the NUL, so length never passes size - 1 and the
        // subtraction cannot wrap; once full, n is 0.
        const std::size_t n = std::min(std::strlen(symbol), text.size() - 1 - length);
        std::memcpy(text.data() + length, symbol, n);
        length += n;
        text[length] = '\0';
    }
    return static_cast<int>(length);
}

int AssembleText(const PatternSymbols& patternSymbols, const PatternList& patterns,
                 WorkText& text) {
    // The first and last patterns are the start and stop symbols.
    const std::span<const std::string> all(patterns);
    // Below two patterns, size - 2 would wrap; the empty span gives empty text and 0.
    const auto between = all.size() < 2 ? all.first(0) : all.subspan(1, all.size() - 2);
    return JoinSymbols(patternSymbols, between, text);
}

}  // namespace kesvar
