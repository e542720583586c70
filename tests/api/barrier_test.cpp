// No exception leaves an export: an allocation that fails inside one ends the call with 0 and
// the code "10", and the calls after it find the reader in step.
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "api/library.h"
#include "kesvar.h"
#include "support/reader_test.h"

namespace {

// Allocations of this program that may still succeed before one fails; -1: none fails.
std::atomic<long> allocationsLeft{-1};

}  // namespace

void* operator new(std::size_t size) {
    long left = allocationsLeft.load();
    while (left >= 0 && !allocationsLeft.compare_exchange_weak(left, left - 1)) {
    }
    if (left == 0) throw std::bad_alloc();
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
// The memory comes from malloc above, so it goes back to free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
#pragma GCC diagnostic pop

namespace kesvar::testing {
namespace {

class BarrierTest : public ReaderTest {
protected:
    void TearDown() override {
        allocationsLeft = -1;
        ReaderTest::TearDown();
    }
    // The next allocation of the program fails.
    static void FailNextAllocation() { allocationsLeft = 0; }
    void UseDeck(const std::string& records) {
        auto reader = std::make_shared<emu::MarkReader>();
        reader->LoadDeck(emu::ParseCardDeck(records).deck);
        emu.SetReader(reader);
    }
};

TEST_F(BarrierTest, AFailedAllocationEndsTheCallWithItsCode) {
    UseDeck("card: 1A\ncard: 2B\n");
    BringOnline();

    // A format text longer than a short string: the copy is the first allocation.
    const std::string format = "T 1/" + std::string(40, ' ') + "Q 1/";
    FailNextAllocation();
    EXPECT_EQ(DownLoadFormatFile(format.c_str()), KESVAR_FAILED);
    EXPECT_EQ(allocationsLeft, -1);  // the failing allocation was the library's
    allocationsLeft = -1;
    EXPECT_EQ(ErrorCode(), "10");
    EXPECT_THAT(Writes(), IsEmpty());

    // A command longer than a short string: its cut is the first allocation.
    FailNextAllocation();
    EXPECT_EQ(OmrS("I 1 001 01 002 02 and more/"), KESVAR_FAILED);
    allocationsLeft = -1;
    EXPECT_EQ(ErrorCode(), "10");
    EXPECT_THAT(Writes(), IsEmpty());

    // The reader and the library are in step: the next card read returns its record.
    char record[KESVAR_RECORD_SIZE];
    EXPECT_EQ(ReadOneCard(1, 2, record), 2);
    EXPECT_STREQ(record, "1A");
    EXPECT_EQ(ErrorCode(), "00");
    EXPECT_EQ(DownLoadFormatFile(format.c_str()), KESVAR_OK);
}

}  // namespace
}  // namespace kesvar::testing
