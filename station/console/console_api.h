// The console's JSON API over the station's journal, the review, the scoring and the
// reader: what the page shows and does, each route a function from a request to a reply.
// It knows nothing of HTTP's transport (console_server.h serves it); the routes' table is
// kConsoleRoutes.
//
// Every text that came from a reader or a journal leaves as a JSON string (record bytes
// escaped as \xNN by EscapeBytes, other texts with invalid UTF-8 replaced), never as markup.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "review/review_journal.h"
#include "sync/site_reading.h"
#include "scan_runner.h"

namespace kesvar::station {

struct ApiRequest {
    std::vector<std::string> captures;          // the route pattern's groups, decoded
    std::map<std::string, std::string> query;   // the URL's parameters
    std::string body;
};

struct ApiReply {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::string attachment;  // a file name: the reply is a download

    static ApiReply Json(const std::string& text, int status = 200);
    static ApiReply Error(int status, const std::string& message);
};

struct ConsoleSettings {
    std::string journalPath;
    std::string keyPath;  // the answer key for scores; "" none
    ScanCommand scan;     // how a batch is scanned on the station's reader
};

class ConsoleApi {
public:
    // Opens the journal (created when missing, as omr scan does), or for a postgresql:// URL
    // the site's server, read only; Error() tells why not.
    explicit ConsoleApi(ConsoleSettings settings);
    const std::string& Error() const { return openError; }

    ApiReply Status(const ApiRequest& request);     // GET  /api/status?since=EVENT
    ApiReply Review(const ApiRequest& request);     // GET  /api/batches/NAME/review
    ApiReply Decide(const ApiRequest& request);     // POST /api/batches/NAME/decisions
    ApiReply Scores(const ApiRequest& request);     // GET  /api/batches/NAME/scores
    ApiReply Histogram(const ApiRequest& request);  // GET  /api/batches/NAME/histogram.png
    ApiReply Export(const ApiRequest& request);     // GET  /api/batches/NAME/export?format=
    ApiReply Waveform(const ApiRequest& request);   // GET  /api/batches/NAME/sheets/N/waveform
    ApiReply Start(const ApiRequest& request);      // POST /api/batches/NAME/start
    ApiReply StopScan(const ApiRequest& request);   // POST /api/batches/NAME/stop

private:
    struct BatchSummary {
        BatchCounts counts;  // what the summary was made from
        int decoded = 0;
        int waiting = 0;
    };
    BatchSummary Summary(const Batch& batch);
    // The batch named, from the journal or the site's server (the mutex held).
    Result<BatchForReview> Load(const std::string& name, const std::optional<std::string>& station);
    // Load of the batch that the request's path names, under the lock.
    Result<BatchForReview> LoadRequested(const ApiRequest& request);
    Result<std::vector<Batch>> Batches();
    // The batch's scores as JSON, or the histogram of its totals as a PNG.
    ApiReply Scored(const ApiRequest& request, bool histogram);

    ConsoleSettings settings;
    std::string openError;
    std::mutex mutex;  // one connection to the journal, used by one request at a time
    std::unique_ptr<Journal> journal;
    std::unique_ptr<BatchSource> site;  // for a postgresql:// URL: every station's batches, read only
    std::map<std::pair<std::string, std::string>, BatchSummary> summaries;  // by station and name
    ScanRunner runner;
};

using ApiHandler = ApiReply (ConsoleApi::*)(const ApiRequest&);

struct ApiRoute {
    const char* method;
    const char* pattern;  // a regular expression over the whole path
    ApiHandler handler;
};

extern const std::vector<ApiRoute> kConsoleRoutes;

// The largest request body the console reads.
constexpr std::size_t kMaxRequestBody = 64 * 1024;

}  // namespace kesvar::station
