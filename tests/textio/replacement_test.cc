// replacement_test.cc: saved files appear complete or not at all, and a
// set of them all new or all old: each written as a new file beside its
// target, held back at its close, renamed over it with the others once all
// are closed, removed on every failure or end of the run before that.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "child_process.h"
#include "textio/channels.h"
#include "textio/runend.h"

namespace vorlix {
namespace {

using testing::RunInChild;

// The unformatted bytes of a file of one record holding "data".
const std::string kSaved = std::string("K\x04") + "data" + "\x04\x82";

class ReplacementTest : public ::testing::Test {
 protected:
  void TearDown() override { CloseAllChannels(); }

  // Every entry of the directory and its folders, by relative path.
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path()))
      names.insert(e.path().lexically_relative(dir_.path()).generic_string());
    return names;
  }
  mode_t Mode(const std::string& name) const {
    struct stat st;
    return lstat((dir_ / name).c_str(), &st) == 0 ? st.st_mode : 0;
  }

  testing::WorkingDir dir_;
};

void SaveOneRecord(std::string_view name) {
  ASSERT_EQ(OpenReplacement(35, name, FileForm::kUnformatted), 0);
  WriteRecord(35, {{"data", 4}});
}

TEST_F(ReplacementTest, TargetIsReplacedOnlyWhenPutInPlace) {
  dir_.Put("p.wts", "old");
  SaveOneRecord("p.wts");
  EXPECT_EQ(dir_.Read("p.wts"), "old");
  EXPECT_EQ(Entries().size(), 2u) << "the new file is beside the target";
  CloseFile(35);
  EXPECT_EQ(dir_.Read("p.wts"), "old");
  EXPECT_EQ(Entries().size(), 2u) << "the closed file waits beside the target";
  PutReplacementsInPlace();
  EXPECT_EQ(dir_.Read("p.wts"), kSaved);
  EXPECT_EQ(Entries(), (std::set<std::string>{"p.wts"}));
}

TEST_F(ReplacementTest, PermissionBitsOfTheOldFileOrOfANewOne) {
  dir_.Put("old.wts", "old");
  ASSERT_EQ(chmod((dir_ / "old.wts").c_str(), 0604), 0);
  mode_t mask = umask(002);
  SaveOneRecord("old.wts");
  CloseFile(35);
  SaveOneRecord("new.wts");
  CloseFile(35);
  PutReplacementsInPlace();
  umask(mask);
  EXPECT_EQ(Mode("old.wts") & 07777, 0604u);
  EXPECT_EQ(Mode("new.wts") & 07777, 0664u);
}

// A symlink stays a symlink: the file it leads to is replaced, from a new
// file made in that file's folder.
TEST_F(ReplacementTest, SymlinkLeadsToTheFileReplaced) {
  ASSERT_EQ(mkdir((dir_ / "nets").c_str(), 0755), 0);
  dir_.Put("nets/real.wts", "old");
  ASSERT_EQ(symlink("nets/real.wts", (dir_ / "link.wts").c_str()), 0);
  SaveOneRecord("link.wts");
  EXPECT_EQ(Entries().size(), 4u);
  EXPECT_TRUE(S_ISREG(Mode("nets/real.wts")));
  CloseFile(35);
  PutReplacementsInPlace();
  EXPECT_TRUE(S_ISLNK(Mode("link.wts")));
  EXPECT_EQ(dir_.Read("nets/real.wts"), kSaved);
  EXPECT_EQ(Entries(), (std::set<std::string>{"link.wts", "nets", "nets/real.wts"}));
}

// Refused as an open in place refuses them, leaving nothing behind.
TEST_F(ReplacementTest, RefusalsAreThoseOfTheOpen) {
  ASSERT_EQ(mkdir((dir_ / "folder").c_str(), 0755), 0);
  ASSERT_EQ(symlink("nowhere", (dir_ / "dangling").c_str()), 0);
  dir_.Put("held", "");
  ASSERT_EQ(OpenFile(3, "held", FileStatus::kOld, FileForm::kUnformatted, OnError::kReturnStatus),
            0);
  ASSERT_EQ(symlink("held", (dir_ / "held-link").c_str()), 0);
  const std::string tooLong(260, 'n');
  const struct {
    const char* name;
    int status;
  } cases[] = {
      {"folder", 6414},    {"missing/p.wts", 6418}, {"dangling", 6415},      {"./held", 6413},
      {"held-link", 6413}, {"HELD", 6413},          {tooLong.c_str(), 6412},
  };
  const std::set<std::string> before = Entries();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OpenReplacement(35, c.name, FileForm::kUnformatted), c.status);
    EXPECT_EQ(ChannelName(35), "");
  }
  EXPECT_EQ(Entries(), before);
}

// A target that cannot be opened for writing is opened as before, in
// place and read-only: the first write ends the run, the file unchanged.
TEST_F(ReplacementTest, ReadOnlyTargetIsOpenedInPlace) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  dir_.Put("ro.wts", "old");
  ASSERT_EQ(chmod((dir_ / "ro.wts").c_str(), 0444), 0);
  testing::ChildResult r = RunInChild(dir_.path(), "", [] {
    if (OpenReplacement(35, "ro.wts", FileForm::kUnformatted) != 0) _exit(10);
    WriteRecord(35, {{"data", 4}});
  });
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "\r\nrun-time error F6421: WRITE(ro.wts)\r\n- write refused\r\n");
  EXPECT_EQ(dir_.Read("ro.wts"), "old");
  EXPECT_EQ(Entries(), (std::set<std::string>{"ro.wts"}));
}

// Every end of the run before the close, and a close with delete, remove
// the new file; the old one stays.
TEST_F(ReplacementTest, EndsBeforeTheCloseLeaveTheOldFile) {
  const struct {
    const char* what;
    void (*end)();
  } cases[] = {
      {"close with delete", [] { CloseFile(35, Disposition::kDelete); }},
      {"all channels closed", [] { CloseAllChannels(); }},
      {"end of the run", [] { RuntimeError(6501, IoOp::kRead, "CON"); }},
      {"end of the run after the close",
       [] {
         CloseFile(35);
         RuntimeError(6501, IoOp::kRead, "CON");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.Put("p.wts", "old");
    void (*end)() = c.end;
    RunInChild(dir_.path(), "", [end] {
      SaveOneRecord("p.wts");
      end();
    });
    EXPECT_EQ(dir_.Read("p.wts"), "old");
    EXPECT_EQ(Entries(), (std::set<std::string>{"p.wts"}));
  }
}

// A pair of files, the second refused while the first is held back: the
// same name, another name in the same folder, or another path to the same
// file.
TEST_F(ReplacementTest, HeldFileIsHeldUntilPutInPlace) {
  dir_.Put("old.str", "old");
  ASSERT_EQ(link((dir_ / "old.str").c_str(), (dir_ / "hard.wts").c_str()), 0);
  ASSERT_EQ(symlink("old.str", (dir_ / "soft.wts").c_str()), 0);
  ASSERT_EQ(mkdir((dir_ / "sub").c_str(), 0755), 0);
  ASSERT_EQ(OpenReplacement(34, "new.str", FileForm::kText), 0);
  CloseFile(34);
  ASSERT_EQ(OpenReplacement(34, "old.str", FileForm::kText), 0);
  CloseFile(34);
  for (const char* name :
       {"new.str", "NEW.STR", "./new.str", "sub/../new.str", "old.str", "hard.wts", "soft.wts"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(OpenReplacement(35, name, FileForm::kUnformatted), 6413);
    EXPECT_EQ(OpenFile(35, name, FileStatus::kUnknown, FileForm::kText, OnError::kReturnStatus),
              6413);
  }
  PutReplacementsInPlace();
  EXPECT_EQ(OpenReplacement(35, "./new.str", FileForm::kUnformatted), 0);
}

TEST_F(ReplacementTest, PairGoesInPlaceTogether) {
  dir_.Put("p.str", "old str");
  dir_.Put("p.wts", "old wts");
  ASSERT_EQ(OpenReplacement(34, "p.str", FileForm::kText), 0);
  WriteTextRecord(34, "new", RecordEnd::kLine);
  CloseFile(34);
  SaveOneRecord("p.wts");
  CloseFile(35);
  EXPECT_EQ(dir_.Read("p.str"), "old str");
  EXPECT_EQ(dir_.Read("p.wts"), "old wts");
  PutReplacementsInPlace();
  EXPECT_EQ(dir_.Read("p.str"), "new\r\n");
  EXPECT_EQ(dir_.Read("p.wts"), kSaved);
  EXPECT_EQ(Entries(), (std::set<std::string>{"p.str", "p.wts"}));
}

// Putting the pair in place fails at the weights: their new file is gone
// (the second rename fails after the first), or a folder with a file in it
// has taken their name (the old file cannot be kept under a temporary
// link). The structure file has its old file back, or no file where there
// was none, and nothing else is left.
TEST_F(ReplacementTest, FailedPairLeavesEveryOldFile) {
  const struct {
    const char* what;
    bool oldStructure;
    void (*spoil)(const std::filesystem::path& dir);
    std::set<std::string> left;
  } cases[] = {
      {"second rename fails",
       true,
       [](const std::filesystem::path& dir) {
         for (const auto& e : std::filesystem::directory_iterator(dir / "sub"))
           std::filesystem::remove(e.path());
       },
       {"p.str", "sub"}},
      {"second rename fails, no structure file before",
       false,
       [](const std::filesystem::path& dir) {
         for (const auto& e : std::filesystem::directory_iterator(dir / "sub"))
           std::filesystem::remove(e.path());
       },
       {"sub"}},
      {"old weights cannot be kept",
       true,
       [](const std::filesystem::path& dir) {
         std::filesystem::create_directory(dir / "sub/p.wts");
         testing::WriteFileBytes(dir / "sub/p.wts/inside", "x");
       },
       {"p.str", "sub", "sub/p.wts", "sub/p.wts/inside"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    std::filesystem::create_directory(dir / "sub");
    if (c.oldStructure) testing::WriteFileBytes(dir / "p.str", "old str");
    auto spoil = c.spoil;
    testing::ChildResult r = RunInChild(dir.path(), "", [&dir, spoil] {
      if (OpenReplacement(34, "p.str", FileForm::kText) != 0) _exit(10);
      WriteTextRecord(34, "new", RecordEnd::kLine);
      CloseFile(34);
      SaveOneRecord("sub/p.wts");
      CloseFile(35);
      spoil(dir.path());
      PutReplacementsInPlace();
    });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "\r\nrun-time error F6421: CLOSE(sub/p.wts)\r\n- write refused\r\n");
    std::set<std::string> left;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
      left.insert(e.path().lexically_relative(dir.path()).generic_string());
    EXPECT_EQ(left, c.left);
    if (c.oldStructure) {
      EXPECT_EQ(testing::ReadFileBytes(dir / "p.str"), "old str");
    }
  }
}

}  // namespace
}  // namespace vorlix
