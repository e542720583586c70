/*
 * Routes waits, messages and output lines to an installed hook or, where that hook is empty, to
 * the system's behaviour or standard output. Waits and messages are traced first either way.
 */
#include "platform/platform.h"

#include <cstdio>
#include <utility>

#include "trace/trace.h"

namespace kesvar::platform {

namespace {
// Built on first use, so a call during another file's static initialisation still finds it
// constructed.
Hooks& CurrentHooks() {
    static Hooks hooks;
    return hooks;
}
}  // namespace

void SetHooks(Hooks hooks) { CurrentHooks() = std::move(hooks); }

void Wait(std::uint32_t milliseconds) {
    if (trace::On()) trace::Waited(milliseconds);
    if (const auto& hook = CurrentHooks().wait) return hook(milliseconds);
    system::Wait(milliseconds);
}

void ShowMessage(std::string_view gbkText) {
    if (trace::On()) trace::MessageShown(GbkToUtf8(gbkText));
    if (const auto& hook = CurrentHooks().showMessage) return hook(gbkText);
    system::ShowMessage(gbkText);
}

void WriteOutputLine(std::string_view line) {
    if (const auto& hook = CurrentHooks().writeOutputLine) return hook(line);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace kesvar::platform
