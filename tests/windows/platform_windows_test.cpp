// The Windows side of the platform layer: run-time library loading and whole-file reads with
// and without writers denied (GBK text: tests/platform).
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace kesvar::testing {
namespace {

TEST(WindowsLibraries, AreLoadedAndSearchedByName) {
    EXPECT_STREQ(platform::DriverLibraryName(), "Ftd2xx.dll");
    EXPECT_EQ(platform::OpenLibrary("no-such-library.dll"), nullptr);
    EXPECT_EQ(platform::FindFunction(nullptr, "GetTickCount"), nullptr);

    platform::LibraryHandle kernel = platform::OpenLibrary("kernel32.dll");
    ASSERT_NE(kernel, nullptr);
    EXPECT_NE(platform::FindFunction(kernel, "GetTickCount"), nullptr);
    EXPECT_EQ(platform::FindFunction(kernel, "NoSuchFunction"), nullptr);
    platform::CloseLibrary(kernel);
    platform::CloseLibrary(nullptr);
}

// A file in the test's working folder, removed at the end.
class FileTest : public ::testing::Test {
protected:
    void TearDown() override { DeleteFileA(path.c_str()); }

    void Write(const std::string& content) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), file), content.size());
        std::fclose(file);
    }

    const std::string path =
        std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".bin";
};

TEST_F(FileTest, ReadsEveryByteAsStored) {
    // Longer than one read, with bytes that a text-mode read would change or stop at.
    std::string content;
    for (int i = 0; i < 200000; ++i) content += static_cast<char>((i * 7) % 256);
    content += "\r\n\x1A\r\n";
    Write(content);
    for (bool denyWriters : {false, true}) {
        const auto read = platform::ReadWholeFile(path.c_str(), denyWriters);
        ASSERT_TRUE(read.has_value());
        EXPECT_TRUE(*read == content) << "read " << read->size() << " bytes";
    }

    Write("");
    EXPECT_EQ(platform::ReadWholeFile(path.c_str()), std::string());
    DeleteFileA(path.c_str());
    EXPECT_FALSE(platform::ReadWholeFile(path.c_str()).has_value());
}

TEST_F(FileTest, DenyingWritersFailsWhileTheFileIsOpenForWriting) {
    Write("S a.txt/");
    HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(platform::ReadWholeFile(path.c_str(), true).has_value());
    EXPECT_EQ(platform::ReadWholeFile(path.c_str(), false), "S a.txt/");
    CloseHandle(writer);
    EXPECT_EQ(platform::ReadWholeFile(path.c_str(), true), "S a.txt/");
}

}  // namespace
}  // namespace kesvar::testing
