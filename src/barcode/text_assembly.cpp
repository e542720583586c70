#include "barcode/text_assembly.h"

#include <algorithm>
#include <cstring>

namespace kesvar {

int AssembleText(const PatternSymbols& patternSymbols, const PatternList& patterns, WorkText& text) {
    std::size_t length = 0;
    text[0] = '\0';
    // The first and last patterns are the start and stop symbols: never looked up.
    for (std::size_t i = 1; i + 1 < patterns.size(); ++i) {
        const char* symbol = LookupPattern(patternSymbols, patterns[i]);
        if (symbol == nullptr) continue;
        const std::size_t room = text.size() - 1 - length;
        const std::size_t n = std::min(std::strlen(symbol), room);
        std::memcpy(text.data() + length, symbol, n);
        length += n;
        text[length] = '\0';
    }
    return static_cast<int>(length);
}

}  // namespace kesvar
