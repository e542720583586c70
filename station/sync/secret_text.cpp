/*
 * Takes passwords out of text by two means: patterns that find one by its place in a URL or
 * conninfo string, and a list of known secrets replaced wherever they stand. Redact runs the
 * patterns first, then the list. HidePasswordInArguments applies the same patterns to argv in
 * place, so the URL must be copied out of argv before it runs.
 */
#include "sync/secret_text.h"

#include <cstdlib>
#include <cstring>
#include <regex>

namespace kesvar::station {

namespace {

// scheme://user:PASSWORD@ and password=PASSWORD (a query parameter or a conninfo key).
const std::regex kUserinfoPassword(R"(((?:postgresql|postgres)://[^:/?#@\s]*:)[^@/?#\s]*@)",
                                   std::regex::icase);
const std::regex kPasswordParameter(R"((\bpassword\s*=\s*)('[^']*'|[^&\s]*))", std::regex::icase);

}  // namespace

void SecretText::Add(const std::string& secret) {
    // An empty secret would match at every position, and the loop in Redact would never end.
    if (secret.empty()) return;
    for (const std::string& known : secrets) {
        if (known == secret) return;
    }
    secrets.push_back(secret);
}

std::string SecretText::Redact(std::string text) const {
    text = RedactUrl(text);
    for (const std::string& secret : secrets) {
        // The search goes on after the inserted stars, so a secret such as * is not found again in
        // its own cover.
        for (std::size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at + std::strlen(kHidden))) {
            text.replace(at, secret.size(), kHidden);
        }
    }
    return text;
}

std::string RedactUrl(const std::string& url) {
    std::string text =
        std::regex_replace(url, kUserinfoPassword, std::string("$1") + kHidden + "@");
    return std::regex_replace(text, kPasswordParameter, std::string("$1") + kHidden);
}

bool IsServerUrl(const std::string& text) {
    return text.starts_with("postgresql://") || text.starts_with("postgres://");
}

std::string ChooseServerUrl(const std::string& given) {
    if (!given.empty()) return given;
    const char* setting = std::getenv("KESVAR_SYNC_URL");
    return setting != nullptr ? setting : "";
}

void HidePasswordInArguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.find("://") == std::string::npos) continue;
        const std::string hidden = RedactUrl(argument);
        if (hidden == argument) continue;
        // The same length as before, so that nothing else in the arguments moves.
        std::string cover = hidden.size() <= argument.size()
                                ? hidden + std::string(argument.size() - hidden.size(), ' ')
                                : std::string(argument.size(), '*');
        // The password abcdef leaves the text two characters shorter, made up with two spaces; ab
        // would make it two longer, so the whole argument becomes stars.
        std::memcpy(argv[i], cover.data(), cover.size());
    }
}

}  // namespace kesvar::station
