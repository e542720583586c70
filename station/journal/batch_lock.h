// A batch is scanned by one process at a time: the scanning process holds a lock on the
// batch's byte of the file beside the journal ("<journal>-lock"). The system releases it when
// the process ends, however it ends, so a crash never leaves a batch locked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "journal/journal.h"

namespace kesvar::station {

class BatchLock {
public:
    // Takes the batch's lock, or tells that another process holds it.
    static Result<std::unique_ptr<BatchLock>> Take(const std::string& journalPath,
                                                   std::int64_t batchId);
    // Whether a process holds the batch's lock now (false when nobody does or it cannot tell).
    static bool Held(const std::string& journalPath, std::int64_t batchId);

    ~BatchLock();
    BatchLock(const BatchLock&) = delete;
    BatchLock& operator=(const BatchLock&) = delete;

private:
    explicit BatchLock(int descriptor) : fd(descriptor) {}
    int fd;
};

}  // namespace kesvar::station
