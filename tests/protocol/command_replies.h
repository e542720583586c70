// A scripted reader that answers each command it is written by its echo and a reply taken
// from a table: the n-th write of a command gets the n-th reply of its list (the last one once
// the list is used up); a command not in the table gets the fallback reply.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kesvar_emulator/emulator.h"

namespace kesvar::testing {

using ReplyTable = std::map<std::string, std::vector<std::string>, std::less<>>;

inline emu::ScriptedReader::Script CommandReplies(ReplyTable table, std::string fallback = "ENEN") {
    auto uses = std::make_shared<std::map<std::string, std::size_t, std::less<>>>();
    return
        [table = std::move(table), fallback = std::move(fallback), uses](std::string_view written) {
            const auto found = table.find(written);
            if (found == table.end() || found->second.empty()) {
                return std::string(written) + fallback;
            }
            std::size_t& n = (*uses)[std::string(written)];
            const auto& replies = found->second;
            const std::string& reply = replies[std::min(n, replies.size() - 1)];
            ++n;
            return std::string(written) + reply;
        };
}

}  // namespace kesvar::testing
