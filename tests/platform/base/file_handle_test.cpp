/*
 * Exercises the file handle over a scratch folder made for each test. It covers positioned and
 * streamed reads and writes, truncation and sync, and open failures reported as errors naming the
 * path. It also covers access checks and ownership of the descriptor after a move. writeAt and
 * readAt take an explicit position, while read, write and seek work from and move the current
 * offset.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/file_handle.h"
#include "platform/base/file_manager.h"
#include "tests/support/bytes.h"

namespace platform::base {
namespace {

using courier::testing::bytes;

class FileHandleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array. The result
    // becomes the folder that TearDown removes.
    char pattern[] = "/tmp/courier-handle-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { FileManager::removeItem(root_); }
  std::string path(const std::string& name) const { return root_ + "/" + name; }

  std::string root_;
};

TEST_F(FileHandleTest, ReadsAndWritesAtOffsetsPastFourGigabytes) {
  auto handle = FileHandle::open(path("tiles.db"), FileHandle::Access::ReadWrite,
                                 FileHandle::Creation::CreateIfMissing);
  ASSERT_TRUE(handle) << handle.error().description();
  Error error;
  // A sparse write beyond 2^32 proves the offsets are 64-bit all the way.
  const std::uint64_t far = (std::uint64_t{1} << 32) + 10;
  ASSERT_TRUE(handle->writeAt(far, bytes("tail"), &error)) << error.description();
  EXPECT_EQ(*handle->size(), far + 4);
  EXPECT_EQ(*handle->offset(), 0u) << "writeAt leaves the offset alone";
  // Asking for 100 bytes where only 4 remain gives those 4, not an error.
  EXPECT_EQ(*handle->readAt(far, 100), bytes("tail")) << "short read at the end";
  // Reading from far - 2 gives two hole bytes and then the first byte written.
  EXPECT_EQ(*handle->readAt(far - 2, 3), (std::vector<std::uint8_t>{0, 0, 't'})) << "the hole reads as zeros";

  ASSERT_TRUE(handle->seek(far + 1));
  // seek moves to far + 1, and reading two bytes moves the offset on to far + 3.
  EXPECT_EQ(*handle->read(2), bytes("ai"));
  EXPECT_EQ(*handle->offset(), far + 3);
  EXPECT_EQ(*handle->readToEnd(), bytes("l"));
  EXPECT_TRUE(handle->read(10)->empty()) << "reading at the end gives nothing, not an error";
  EXPECT_EQ(*handle->seekToEnd(), far + 4);
}

TEST_F(FileHandleTest, WriteMovesOffsetTruncateAndSyncKeepData) {
  const std::string file = path("log");
  {
    auto handle = FileHandle::open(file, FileHandle::Access::Write, FileHandle::Creation::CreateNew);
    ASSERT_TRUE(handle);
    ASSERT_TRUE(handle->write(bytes("hello ")));
    ASSERT_TRUE(handle->write(bytes("world")));
    // "hello world" is 11 bytes, so truncating to 8 keeps "hello wo" while the offset stays at 11.
    ASSERT_TRUE(handle->truncate(8));
    EXPECT_EQ(*handle->offset(), 11u) << "truncate leaves the offset";
    ASSERT_TRUE(handle->truncate(10)) << "extending pads with zeros";
    ASSERT_TRUE(handle->sync());
    Error error;
    EXPECT_TRUE(handle->close(&error));
    // A second close has no descriptor left and fails with EBADF.
    EXPECT_FALSE(handle->close(&error));
    EXPECT_EQ(error.code(), EBADF);
  }
  // This reads the file back after the handle's scope has ended: eight kept bytes, then the two
  // zeros from extending to 10.
  EXPECT_EQ(*FileManager::readData(file), (std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 0, 0}));
}

TEST_F(FileHandleTest, OpeningFailuresNameTheOperationAndPath) {
  struct Case {
    std::string path;
    FileHandle::Access access;
    FileHandle::Creation creation;
    int code;
  };
  // This existing file is what makes CreateNew fail with EEXIST below.
  ASSERT_TRUE(FileManager::writeData(path("exists"), std::string_view("x"), false));
  const Case cases[] = {
      {path("missing"), FileHandle::Access::Read, FileHandle::Creation::OpenExisting, ENOENT},
      {path("exists"), FileHandle::Access::ReadWrite, FileHandle::Creation::CreateNew, EEXIST},
      {root_, FileHandle::Access::Read, FileHandle::Creation::OpenExisting, EISDIR},
  };
  for (const auto& c : cases) {
    auto handle = FileHandle::open(c.path, c.access, c.creation);
    ASSERT_FALSE(handle) << c.path;
    EXPECT_EQ(handle.error().domain(), kFileErrorDomain);
    EXPECT_EQ(handle.error().code(), c.code) << c.path;
    EXPECT_EQ(handle.error().userInfo().get(kFilePathErrorKey).stringValue(), c.path);
    // Besides the code, the description names the operation that failed.
    EXPECT_NE(handle.error().localizedDescription().find("Opening"), std::string::npos);
  }
}

TEST_F(FileHandleTest, WritingThroughAReadOnlyHandleFails) {
  ASSERT_TRUE(FileManager::writeData(path("ro"), std::string_view("abc"), false));
  auto handle = FileHandle::open(path("ro"), FileHandle::Access::Read);
  ASSERT_TRUE(handle);
  Error error;
  EXPECT_FALSE(handle->write(bytes("z"), &error));
  // A write through a handle opened only for reading fails with EBADF, and the file keeps its
  // contents.
  EXPECT_EQ(error.code(), EBADF);
  EXPECT_FALSE(handle->truncate(0, &error));
  EXPECT_EQ(*FileManager::readData(path("ro")), bytes("abc"));
}

TEST_F(FileHandleTest, MovedHandleOwnsTheDescriptor) {
  auto opened = FileHandle::open(path("m"), FileHandle::Access::ReadWrite, FileHandle::Creation::CreateIfMissing);
  ASSERT_TRUE(opened);
  FileHandle moved = std::move(*opened);
  // The moved-from handle no longer owns the descriptor and reports itself as closed.
  EXPECT_FALSE(opened->isOpen());
  EXPECT_TRUE(moved.write(bytes("ok")));
  EXPECT_EQ(*moved.readAt(0, 2), bytes("ok"));
}

}  // namespace
}  // namespace platform::base
