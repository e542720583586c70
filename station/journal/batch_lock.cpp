/*
 * Locks one byte per batch in a file beside the journal. Take opens the file, tries the lock
 * without waiting and gives the descriptor to the BatchLock, whose destructor frees the lock by
 * closing it; Held only asks.
 */
#include "batch_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kesvar::station {
namespace {

std::string LockPath(const std::string& journalPath) { return journalPath + "-lock"; }

// Open file description locks: owned by the descriptor, not the process, so no other open
// of the file in this process releases them.
struct flock ByteOf(std::int64_t batchId, short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    // Batch 7 locks byte 7. A byte past the end of the file can be locked, so the file may stay
    // empty.
    range.l_start = static_cast<off_t>(batchId);
    range.l_len = 1;
    return range;
}

}  // namespace

Result<std::unique_ptr<BatchLock>> BatchLock::Take(const std::string& journalPath,
                                                   std::int64_t batchId) {
    const std::string path = LockPath(journalPath);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return {nullptr, "cannot open " + path + ": " + std::strerror(errno)};
    struct flock range = ByteOf(batchId, F_WRLCK);
    if (fcntl(fd, F_OFD_SETLK, &range) != 0) {
        // Kept now, because close may change errno.
        const int why = errno;
        close(fd);
        if (why == EAGAIN || why == EACCES)
            return {nullptr, "the batch is being scanned by another process"};
        return {nullptr, "cannot lock " + path + ": " + std::strerror(why)};
    }
    return {std::unique_ptr<BatchLock>(new BatchLock(fd)), ""};
}

bool BatchLock::Held(const std::string& journalPath, std::int64_t batchId) {
    const int fd = open(LockPath(journalPath).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock range = ByteOf(batchId, F_WRLCK);
    // F_OFD_GETLK sets l_type to F_UNLCK when the lock could be taken. The fresh descriptor also
    // sees a lock that this process holds through another one.
    const bool held = fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
    close(fd);
    return held;
}

BatchLock::~BatchLock() { close(fd); }

}  // namespace kesvar::station
