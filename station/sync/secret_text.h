// Keeps passwords out of what the station prints, traces or stores: every message about
// the site's server passes through Redact, which takes out the password of any URL in it
// and every password the connection learnt (from the URL, PGPASSWORD or PGPASSFILE).
#pragma once

#include <string>
#include <vector>

namespace kesvar::station {

constexpr const char* kHidden = "****";

class SecretText {
public:
    void Add(const std::string& secret);
    std::string Redact(std::string text) const;

private:
    std::vector<std::string> secrets;
};

// The URL with its password (user:PASSWORD@ or password=PASSWORD) replaced by ****.
std::string RedactUrl(const std::string& url);

// Whether a text is a server's URL (postgresql:// or postgres://) rather than a file.
bool IsServerUrl(const std::string& text);

// The server's URL: the one given on the command line, else KESVAR_SYNC_URL; "" for none.
std::string ChooseServerUrl(const std::string& given);

// Overwrites the password of a URL held in the program's arguments, so that the process
// list shows it hidden from the moment the command line has been read.
void HidePasswordInArguments(int argc, char** argv);

}  // namespace kesvar::station
