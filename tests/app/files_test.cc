// files_test.cc: whole runs of the small3 case with files that are not
// plain new names: saves that are other paths to an open file or to the
// structure file just saved, a report and a pattern store named by links,
// FIFOs as the data file and as saves, a save onto a full device, and opens
// that fail for a reason the dialogue does not answer. Expected bytes
// are those of the case's golden files, with the repeated prompt or the end
// of the run that each case adds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "run_vorlix.h"
#include "temp_dir.h"

namespace vorlix::testing {
namespace {

const std::string kAnswers = "net.str\nnet.dat\n0\n2 3\nnet.wts\n0.03\nsmall.str\nsmall.wts\n";
const std::string kStructurePrompt = "Enter the new network structure filename ;    \r\n";
const std::string kWeightsPrompt = "Enter filename for saving new weights ;    \r\n";

std::string Golden(const std::string& file) { return ReadTestData("small3/expected/" + file); }

RunInput Small3(std::string answers = kAnswers) {
  RunInput in;
  for (const char* f : {"net.str", "net.dat", "net.wts"})
    in.files[f] = ReadTestData(std::string("small3/") + f);
  in.stdin_bytes = std::move(answers);
  return in;
}

// text with its one occurrence of what replaced by by.
std::string Replaced(std::string text, const std::string& what, const std::string& by) {
  std::size_t at = text.find(what);
  EXPECT_NE(at, std::string::npos) << what;
  if (at != std::string::npos) text.replace(at, what.size(), by);
  return text;
}

std::string Path(const std::string& work, const std::string& name) { return work + "/" + name; }

// A filename as the report echoes it: padded to 30 characters.
std::string Field(std::string name) {
  if (!name.empty() && name.back() == '\n') name.pop_back();
  if (name.size() < 30) name.resize(30, ' ');
  return name;
}

// Expects the golden run: every byte as in small3's expected files.
void ExpectGoldenRun(const RunResult& r, const std::string& out) {
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.files.count("Vorlix.out") ? r.files.at("Vorlix.out") : "", Golden("Vorlix.out"));
  EXPECT_EQ(r.files.count("small.wts") ? r.files.at("small.wts") : "", Golden("small.wts"));
  EXPECT_EQ(r.files.count("junk1"), 0u);
  for (const auto& [name, bytes] : r.files)
    EXPECT_EQ(name.find(".vorlix-"), std::string::npos) << "left behind: " << name;
}

// ---- saves that are refused: the question is asked again ----------------

enum class Save { kStructure, kWeights };

struct RefusedCase {
  const char* name;
  Save save;
  std::string answer;
  std::function<void(const std::string& work)> before;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

void Link(const std::string& work, const char* target, const char* name) {
  ASSERT_EQ(link(Path(work, target).c_str(), Path(work, name).c_str()), 0);
}
void Symlink(const std::string& work, const char* target, const char* name) {
  ASSERT_EQ(symlink(target, Path(work, name).c_str()), 0);
}

const RefusedCase kRefused[] = {
    {"PatternStoreByAnotherName", Save::kWeights, "./junk1", nullptr},
    {"SymlinkToThePatternStore", Save::kWeights, "store.wts",
     [](const std::string& w) { Symlink(w, "junk1", "store.wts"); }},
    {"ReportByAnotherName", Save::kStructure, "./Vorlix.out", nullptr},
    {"SymlinkToTheReport", Save::kWeights, "out/report",
     [](const std::string& w) {
       ASSERT_EQ(mkdir(Path(w, "out").c_str(), 0755), 0);
       Symlink(w, "../Vorlix.out", "out/report");
     }},
    {"FifoWithoutAReader", Save::kWeights, "pipe.wts",
     [](const std::string& w) { ASSERT_EQ(mkfifo(Path(w, "pipe.wts").c_str(), 0600), 0); }},
    // The structure file just saved is not yet in place when the weights
    // are asked for, and it is still not theirs: under its name, another
    // name in that folder, or another path to the old file it replaces.
    {"WeightsOverTheNewStructure", Save::kWeights, "small.str", nullptr},
    {"WeightsOverTheNewStructureByAnotherName", Save::kWeights, "./small.str", nullptr},
    {"WeightsOverTheNewStructureInItsFolder", Save::kWeights, "out/../small.str",
     [](const std::string& w) { ASSERT_EQ(mkdir(Path(w, "out").c_str(), 0755), 0); }},
    {"SymlinkToTheReplacedStructure", Save::kWeights, "str.wts",
     [](const std::string& w) {
       int fd = open(Path(w, "small.str").c_str(), O_CREAT | O_WRONLY, 0644);
       ASSERT_GE(fd, 0);
       close(fd);
       Symlink(w, "small.str", "str.wts");
     }},
    {"HardLinkToTheReplacedStructure", Save::kWeights, "str.wts",
     [](const std::string& w) {
       int fd = open(Path(w, "small.str").c_str(), O_CREAT | O_WRONLY, 0644);
       ASSERT_GE(fd, 0);
       close(fd);
       Link(w, "small.str", "str.wts");
     }},
};

class RefusedSave : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedSave, AsksAgainAndLosesNothing) {
  const RefusedCase& c = GetParam();
  const bool weights = c.save == Save::kWeights;
  const std::string good = weights ? "small.wts\n" : "small.str\n";
  RunInput in = Small3(Replaced(kAnswers, good, c.answer + "\n" + good));
  in.before = c.before;
  RunResult r = RunVorlix(in);
  const std::string& prompt = weights ? kWeightsPrompt : kStructurePrompt;
  ExpectGoldenRun(r, Replaced(Golden("stdout"), prompt, prompt + prompt));
  EXPECT_EQ(r.files.count("small.str") ? r.files.at("small.str") : "", Golden("small.str"));
  if (r.files.count("report.str")) {
    EXPECT_EQ(r.files.at("report.str"), Golden("Vorlix.out"));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedSave, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a report and a pattern store named by links ----------------------------

// Vorlix.out or junk1 as a symbolic link or a name with other hard links:
// the name is made anew, a regular file of the run's own, and the file
// that the link leads to or that has the other name keeps its bytes (or,
// named as a save, takes that save whole).
struct AliasCase {
  const char* name;
  const char* runFile;  // Vorlix.out or junk1
  bool symbolic;
  const char* other;       // the link's target or the other hard link
  std::string answers;     // the run's answers
  std::string otherKeeps;  // what the other file holds after the run
};

void PrintTo(const AliasCase& c, std::ostream* os) { *os << c.name; }

const AliasCase kAliases[] = {
    {"ReportSymlinkToAFile", "Vorlix.out", true, "precious", kAnswers, "precious bytes"},
    {"ReportHardLinkOfAFile", "Vorlix.out", false, "precious", kAnswers, "precious bytes"},
    {"StoreSymlinkToAFile", "junk1", true, "precious", kAnswers, "precious bytes"},
    {"StoreHardLinkOfAFile", "junk1", false, "precious", kAnswers, "precious bytes"},
    // The other name is no longer the run's file, so it may be a save.
    {"ReportHardLinkSavedAsTheStructure", "Vorlix.out", false, "report.str",
     Replaced(kAnswers, "small.str\n", "report.str\n"), Golden("small.str")},
    {"StoreHardLinkSavedAsTheWeights", "junk1", false, "store.wts",
     Replaced(kAnswers, "small.wts\n", "store.wts\n"), Golden("small.wts")},
};

class AliasedRunFile : public ::testing::TestWithParam<AliasCase> {};

TEST_P(AliasedRunFile, IsMadeAnewAndTheOtherFileKeepsItsBytes) {
  const AliasCase& c = GetParam();
  RunInput in = Small3(c.answers);
  in.files[c.other] = "precious bytes";
  in.before = [&](const std::string& w) {
    if (c.symbolic)
      Symlink(w, c.other, c.runFile);
    else
      Link(w, c.other, c.runFile);
  };
  bool reportIsOwnFile = false;
  in.after = [&](const std::string& w) {
    struct stat st;
    reportIsOwnFile =
        lstat(Path(w, "Vorlix.out").c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
  };
  RunResult r = RunVorlix(in);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, Golden("stdout"));
  const bool savedAsOther = c.answers != kAnswers;
  std::string report = Golden("Vorlix.out");
  if (savedAsOther)
    report = std::string(c.other) == "report.str"
                 ? Replaced(report, Field("small.str"), Field("report.str"))
                 : Replaced(report, Field("small.wts"), Field("store.wts"));
  EXPECT_EQ(r.files["Vorlix.out"], report);
  EXPECT_TRUE(reportIsOwnFile);
  EXPECT_EQ(r.files.count("junk1"), 0u);
  EXPECT_EQ(r.files[c.other], c.otherKeeps);
}

INSTANTIATE_TEST_SUITE_P(Cases, AliasedRunFile, ::testing::ValuesIn(kAliases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- absolute names ----------------------------------------------------------

// Files outside the working directory named by absolute paths, longer than
// 20 characters: each is used whole.
TEST(AbsoluteNames, InputsAndSavesInAnotherFolder) {
  TempDir elsewhere;
  const std::string folder = elsewhere.path() + "/networks";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  for (const char* f : {"net.str", "net.dat", "net.wts"})
    elsewhere.Put(std::string("networks/") + f, ReadTestData(std::string("small3/") + f));
  std::string answers = kAnswers;
  for (const char* f : {"net.str\n", "net.dat\n", "net.wts\n", "small.str\n", "small.wts\n"})
    answers = Replaced(answers, f, folder + "/" + f);
  RunInput in;
  in.stdin_bytes = answers;
  RunResult r = RunVorlix(in);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, Golden("stdout"));
  EXPECT_EQ(elsewhere.Read("networks/small.str"), Golden("small.str"));
  EXPECT_EQ(elsewhere.Read("networks/small.wts"), Golden("small.wts"));
  EXPECT_NE(r.files["Vorlix.out"].find("Feature data filename: " + folder.substr(0, 40)),
            std::string::npos);
}

// ---- FIFOs that work like files -------------------------------------------

TEST(FifoFiles, DataFileFedByAWriterReadsToItsEnd) {
  RunInput in = Small3();
  const std::string data = in.files["net.dat"];
  in.files.erase("net.dat");
  pid_t writer = -1;
  in.before = [&](const std::string& w) {
    const std::string fifo = Path(w, "net.dat");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      alarm(60);
      int fd = open(fifo.c_str(), O_WRONLY);
      std::size_t half = data.size() / 2;  // two writes: the reader waits between them
      bool ok = fd >= 0 && write(fd, data.data(), half) == static_cast<ssize_t>(half);
      usleep(100000);
      ok = ok && write(fd, data.data() + half, data.size() - half) ==
                     static_cast<ssize_t>(data.size() - half);
      _exit(ok ? 0 : 1);
    }
  };
  RunResult r = RunVorlix(in);
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ExpectGoldenRun(r, Golden("stdout"));
  EXPECT_EQ(r.files.count("small.str") ? r.files.at("small.str") : "", Golden("small.str"));
}

// A save onto a FIFO with a reader writes through it in place: the FIFO
// stays a FIFO and the reader gets the file's bytes.
TEST(FifoFiles, StructureSavedIntoAFifoWithAReader) {
  RunInput in = Small3();
  int reader = -1;
  bool stillFifo = false;
  in.before = [&](const std::string& w) {
    ASSERT_EQ(mkfifo(Path(w, "small.str").c_str(), 0600), 0);
    reader = open(Path(w, "small.str").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
  };
  in.after = [&](const std::string& w) {
    struct stat st;
    stillFifo = lstat(Path(w, "small.str").c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  };
  RunResult r = RunVorlix(in);
  ASSERT_GE(reader, 0);
  std::string got(4096, '\0');
  ssize_t n = read(reader, got.data(), got.size());
  close(reader);
  got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  ExpectGoldenRun(r, Golden("stdout"));
  EXPECT_EQ(got, Golden("small.str"));
  EXPECT_TRUE(stillFifo);
}

// A device is written in place too: a null device made by the test takes
// the weights and stays a device.
TEST(DeviceFiles, WeightsSavedIntoANullDevice) {
  RunInput in = Small3(Replaced(kAnswers, "small.wts\n", "null.dev\n"));
  std::string why;
  bool stillDevice = false;
  in.before = [&](const std::string& w) {
    if (mknod(Path(w, "null.dev").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
      why = std::string("no device node can be made here: ") + strerror(errno);
  };
  in.after = [&](const std::string& w) {
    struct stat st;
    stillDevice = lstat(Path(w, "null.dev").c_str(), &st) == 0 && S_ISCHR(st.st_mode);
  };
  RunResult r = RunVorlix(in);
  if (!why.empty()) GTEST_SKIP() << why;
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, Golden("stdout"));
  EXPECT_EQ(r.files["Vorlix.out"],
            Replaced(Golden("Vorlix.out"), Field("small.wts"), Field("null.dev")));
  EXPECT_EQ(r.files["small.str"], Golden("small.str"));
  EXPECT_TRUE(stillDevice);
}

// ---- opens that fail for a reason of their own --------------------------

// A tmpfs mounted on a new folder of the working directory, in a mount
// namespace of this test process's own.
bool MountTmpfs(const std::string& folder, const char* options, std::string* why) {
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    *why = std::string("no mount namespace here: ") + strerror(errno);
    return false;
  }
  if (mkdir(folder.c_str(), 0755) != 0 ||
      mount("tmpfs", folder.c_str(), "tmpfs", 0, options) != 0) {
    *why = std::string("tmpfs cannot be mounted: ") + strerror(errno);
    return false;
  }
  return true;
}

// An open that fails for a reason the dialogue does not answer (too many
// open files, a name too long or invalid, a full device) says why on
// standard error before the question comes again; the rest of the run is
// the golden one.
struct NoticeCase {
  const char* name;
  std::string prompt;      // the console line that comes twice
  std::string goodAnswer;  // the answer that the failing one goes before
  std::string badAnswer;   // blank: the name comes from the command line
  std::vector<std::string> args;
  const char* options;  // of a tmpfs mounted on "full" first, or null
  std::function<void(const std::string& work)> before;
  std::string notice;
  std::string reportLine;  // the report line of the failed answer, if any
};

void PrintTo(const NoticeCase& c, std::ostream* os) { *os << c.name; }

// A symbolic link that leads to itself, outside the working directory
// (whose files are collected after the run by following their links).
std::string LoopLink() {
  static const TempDir dir;
  static const std::string path = [] {
    const std::string loop = dir.path() + "/loop";
    return symlink("loop", loop.c_str()) == 0 ? loop : std::string("no loop could be made");
  }();
  return path;
}

const std::string kLongComponent(256, 'a');
const std::string kOverLimit(300, 'b');

const NoticeCase kNotices[] = {
    // Names longer than a console line come from the command line.
    {"NameOverTheLengthLimit",
     kStructurePrompt,
     "small.str\n",
     "",
     {kOverLimit},
     nullptr,
     nullptr,
     "Vorlix: cannot open " + kOverLimit + ": file name too long\r\n",
     ""},
    {"NameTooLongForTheSystem",
     kWeightsPrompt,
     "small.wts\n",
     "",
     {kLongComponent},
     nullptr,
     nullptr,
     "Vorlix: cannot open " + kLongComponent + ": file name too long\r\n",
     ""},
    {"FolderWithoutAFreeInode",
     kStructurePrompt,
     "small.str\n",
     "full/p.str",
     {},
     "size=64k,nr_inodes=1",
     nullptr,
     "Vorlix: cannot open full/p.str: no space left on device\r\n",
     ""},
    {"LoopOfSymbolicLinks",
     "Enter filename containing weights ;    \r\n",
     "net.wts\n",
     LoopLink(),
     {},
     nullptr,
     nullptr,
     "Vorlix: cannot open " + LoopLink() + ": too many levels of symbolic links\r\n",
     "  Input weight filename: " + Field(LoopLink()) + "\r\n"},
};

class OpenNotice : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(OpenNotice, SaysWhyAndAsksAgain) {
  const NoticeCase& c = GetParam();
  RunInput in = Small3(Replaced(kAnswers, c.goodAnswer, c.badAnswer + "\n" + c.goodAnswer));
  in.args = c.args;
  std::string why;
  bool mounted = false;
  in.before = [&](const std::string& w) {
    if (c.options != nullptr) mounted = MountTmpfs(Path(w, "full"), c.options, &why);
    if (c.before) c.before(w);
  };
  in.after = [&](const std::string& w) {
    if (mounted) umount2(Path(w, "full").c_str(), MNT_DETACH);
  };
  RunResult r = RunVorlix(in);
  if (!why.empty()) GTEST_SKIP() << why;
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, c.notice);
  EXPECT_EQ(r.out, Replaced(Golden("stdout"), c.prompt, c.prompt + c.prompt));
  std::string report = Golden("Vorlix.out");
  if (!c.reportLine.empty()) {
    const std::string good = "  Input weight filename: " + Field(c.goodAnswer);
    report = Replaced(report, good, c.reportLine + good);
  }
  EXPECT_EQ(r.files["Vorlix.out"], report);
  EXPECT_EQ(r.files["small.str"], Golden("small.str"));
  EXPECT_EQ(r.files["small.wts"], Golden("small.wts"));
  for (const auto& [name, bytes] : r.files)
    EXPECT_EQ(name.find(".vorlix-"), std::string::npos) << "left behind: " << name;
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenNotice, ::testing::ValuesIn(kNotices),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a save onto a full device --------------------------------------------

// A tmpfs mounted on a new folder of the working directory, filled to its
// last page, in a mount namespace of this test process's own.
bool MountFullTmpfs(const std::string& folder, std::string* why) {
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    *why = std::string("no mount namespace here: ") + strerror(errno);
    return false;
  }
  if (mkdir(folder.c_str(), 0755) != 0 ||
      mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) {
    *why = std::string("tmpfs cannot be mounted: ") + strerror(errno);
    return false;
  }
  return true;
}

void Fill(const std::string& path) {
  int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  std::string block(4096, 'f');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  close(fd);
}

struct FullCase {
  const char* name;
  Save save;
  std::string target;
};

void PrintTo(const FullCase& c, std::ostream* os) { *os << c.name; }

class FullDevice : public ::testing::TestWithParam<FullCase> {};

TEST_P(FullDevice, SaveFailsAndTheOldFileStays) {
  const FullCase& c = GetParam();
  const bool weights = c.save == Save::kWeights;
  const std::string good = weights ? "small.wts\n" : "small.str\n";
  RunInput in = Small3(Replaced(kAnswers, good, c.target + "\n"));
  std::string why;
  bool mounted = false;
  in.before = [&](const std::string& w) {
    mounted = MountFullTmpfs(Path(w, "full"), &why);
    if (!mounted) return;
    int fd = open(Path(w, c.target).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "old", 3), 3);
    close(fd);
    Fill(Path(w, "full/filler"));
  };
  in.after = [&](const std::string& w) {
    if (mounted) umount2(Path(w, "full").c_str(), MNT_DETACH);
  };
  RunResult r = RunVorlix(in);
  if (!mounted) GTEST_SKIP() << why;

  // The structure is text, written through record by record: its first
  // record meets the full device. The weights fill a buffer first.
  const std::string op = weights ? "CLOSE(" : "WRITE(";
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "\r\nrun-time error F6422: " + op + c.target + ")\r\n- no space left on device\r\n");
  EXPECT_EQ(r.files[c.target], "old");
  for (const auto& [name, bytes] : r.files)
    EXPECT_EQ(name.find(".vorlix-"), std::string::npos) << "left behind: " << name;
  // The run ended inside the save: the console and the report as far as
  // the save got (for the structure, the line naming the file; for the
  // weights, the structure's echo and the line naming the file), and the
  // pattern store stays.
  const std::string golden = Golden("stdout");
  const std::string structurePrompt = "Enter the new network structure filename ; ";
  EXPECT_EQ(r.out, weights
                       ? golden.substr(0, golden.find(kWeightsPrompt) + kWeightsPrompt.size())
                       : golden.substr(0, golden.find("\r\n", golden.find(structurePrompt)) + 2));
  const std::string report = Golden("Vorlix.out");
  std::size_t end = report.find("\r\n", report.find("New Network Structure Filename: ")) + 2;
  if (weights) end = report.find("\r\n", report.find("Filename for new weights: ")) + 2;
  EXPECT_EQ(r.files["Vorlix.out"], Replaced(report.substr(0, end), Field(good), Field(c.target)));
  EXPECT_EQ(r.files.count("junk1"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, FullDevice,
                         ::testing::Values(FullCase{"Weights", Save::kWeights, "full/p.wts"},
                                           FullCase{"Structure", Save::kStructure, "full/p.str"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorlix::testing
