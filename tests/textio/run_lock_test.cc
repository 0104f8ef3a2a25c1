// run_lock_test.cc: the lock on the pattern store's file: what it opens,
// creates, replaces and removes, and a lock another process holds. Each
// case runs in a child process, as the lock lasts as long as its process.
#include "textio/run_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "child_process.h"

namespace vorlix {
namespace {

using testing::ChildResult;
using testing::ReadFileBytes;
using testing::RunInChild;
using testing::TempDir;
using testing::WriteFileBytes;

// Writes a status as text on standard output, for the parent to read.
void Tell(int status) {
  std::string text = std::to_string(status) + "\n";
  ssize_t n = write(1, text.data(), text.size());
  static_cast<void>(n);
}

TEST(RunLockTest, AbsentFileIsCreatedAndRemovedWhenTheRunNeverUsesIt) {
  TempDir dir;
  ChildResult r = RunInChild(dir.path(), "", [&] {
    Tell(LockFile("junk1"));
    Tell(std::filesystem::is_regular_file("junk1"));
    RemoveUnusedLockedFile();
    _exit(0);
  });
  EXPECT_EQ(r.out, "0\n1\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "junk1"));
}

TEST(RunLockTest, FileOfAnEarlierRunIsKeptUntilTheStoreStarts) {
  TempDir dir;
  WriteFileBytes(dir / "junk1", "earlier");
  ChildResult r = RunInChild(dir.path(), "", [&] {
    Tell(LockFile("junk1"));
    Tell(ReadFileBytes("junk1") == "earlier");
    RemoveUnusedLockedFile();
    _exit(0);
  });
  EXPECT_EQ(r.out, "0\n1\n");
  EXPECT_EQ(ReadFileBytes(dir / "junk1"), "earlier");
}

TEST(RunLockTest, StoreOnTheLockedFileIsCutAndWrittenAsANewFile) {
  TempDir dir;
  WriteFileBytes(dir / "junk1", "earlier");
  ChildResult r = RunInChild(dir.path(), "", [&] {
    Tell(LockFile("junk1"));
    Tell(OpenLockedFile(3, "junk1", FileForm::kUnformatted));
    Tell(ChannelName(3) == "junk1");
    float one = 1.0f;
    WriteRecord(3, {{&one, sizeof one}});
    CloseFile(3);
    RemoveUnusedLockedFile();
    _exit(0);
  });
  EXPECT_EQ(r.out, "0\n0\n1\n");
  EXPECT_EQ(ReadFileBytes(dir / "junk1"), std::string("\x4b\x04\x00\x00\x80\x3f\x04\x82", 8));
}

// Never through a link: the link is replaced by a file of the run's own and
// its target keeps its bytes.
TEST(RunLockTest, SymbolicLinkIsReplacedAndItsTargetUntouched) {
  TempDir dir;
  WriteFileBytes(dir / "precious", "keep me");
  ASSERT_EQ(symlink("precious", (dir / "junk1").c_str()), 0);
  ChildResult r = RunInChild(dir.path(), "", [&] {
    Tell(LockFile("junk1"));
    Tell(OpenLockedFile(3, "junk1", FileForm::kUnformatted));
    CloseFile(3);
    _exit(0);
  });
  EXPECT_EQ(r.out, "0\n0\n");
  EXPECT_EQ(ReadFileBytes(dir / "precious"), "keep me");
  struct stat st;
  ASSERT_EQ(lstat((dir / "junk1").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadFileBytes(dir / "junk1"), "K\x82");
}

TEST(RunLockTest, LockHeldByAnotherProcessIsReportedAndNothingChanges) {
  TempDir dir;
  WriteFileBytes(dir / "junk1", "theirs");
  int theirs = open((dir / "junk1").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(theirs, 0);
  ASSERT_EQ(flock(theirs, LOCK_EX | LOCK_NB), 0);
  ChildResult r = RunInChild(dir.path(), "", [&] {
    Tell(LockFile("junk1"));
    RemoveUnusedLockedFile();
    _exit(0);
  });
  close(theirs);
  EXPECT_EQ(r.out, std::to_string(kLockHeld) + "\n");
  EXPECT_EQ(ReadFileBytes(dir / "junk1"), "theirs");
}

TEST(RunLockTest, FolderOfThatNameCannotBeLocked) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "junk1").c_str(), 0755), 0);
  ChildResult r = RunInChild(dir.path(), "", [&] {
    Tell(LockFile("junk1"));
    _exit(0);
  });
  EXPECT_EQ(r.out, "6414\n");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "junk1"));
}

}  // namespace
}  // namespace vorlix
