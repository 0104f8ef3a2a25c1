// output_targets_test.cc: where the companion programs write an output
// named on the command line, for each kind of thing the name can be: a new
// file, a file replaced, a symbolic link's file replaced with the link
// kept, a FIFO and a character device written in place, standard output,
// and a folder or socket refused in one line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "run_vorlix.h"
#include "temp_dir.h"
#include "tool_process.h"

namespace vorlix::testing {
namespace {

// Runs each program twice: first to a new file in a reference folder, which gives the expected
// bytes, then to a target of the kind under test in a second folder. One switch prepares the
// target and sets the output name and the folder listing expected afterwards. After the run, a
// refused target is checked for its message and exit code, and a second switch checks that the
// others received the bytes or are still the same kind of node. The null device needs a private
// mount, which the fixture undoes in TearDown.
enum class Kind {
  kAbsent,
  kRegular,
  kSymlink,
  kFifo,
  kCharDevice,
  kStandardOutput,
  kFolder,
  kSocket
};

struct Target {
  const char* name;
  Kind kind;
};

const Target kTargets[] = {
    {"absent", Kind::kAbsent},          {"regular", Kind::kRegular},
    {"symlink", Kind::kSymlink},        {"fifo", Kind::kFifo},
    {"char_device", Kind::kCharDevice}, {"standard_output", Kind::kStandardOutput},
    {"folder", Kind::kFolder},          {"socket", Kind::kSocket},
};

// A program whose command writes one output, named by its last argument.
struct Program {
  const char* name;
  bool onnx;
};

const Program kPrograms[] = {{"plot", false}, {"onnx_export", true}};

// The output is a relative name such as "ref" or "out", so it lands in the folder RunTool is
// given.
std::vector<std::string> Command(const Program& p, const std::string& output) {
  if (p.onnx)
    return {OnnxProgram(),
            "export",
            OnnxData("expected/one_hidden.str"),
            OnnxData("expected/one_hidden.wts"),
            "-o",
            output};
  return {PlotProgram(), TestDataPath("tools/small_run.out"), "-o", output};
}

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }
void PrintTo(const Target& t, std::ostream* os) { *os << t.name; }

using Case = std::tuple<Program, Target>;

class OutputTarget : public ::testing::TestWithParam<Case> {
 protected:
  // Runs after a skip or a failed assertion too; an empty mounted_ means no mount was made.
  // MNT_DETACH detaches the mount even while it is busy.
  void TearDown() override {
    if (!mounted_.empty()) umount2(mounted_.c_str(), MNT_DETACH);
  }
  // A null device made in a tmpfs of a mount namespace of this test's own,
  // so that no device of the machine is touched; "" when it cannot be made.
  std::string MakeNullDevice(const std::string& folder, std::string* why) {
    // A new mount namespace keeps the propagation of the mounts it copies, so without the
    // recursive MS_PRIVATE step the tmpfs could also appear outside. The process stays in this
    // namespace afterwards.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      *why = std::string("no mount namespace here: ") + std::strerror(errno);
      return "";
    }
    const std::string dev = folder + "/dev";
    if (mkdir(dev.c_str(), 0755) != 0 || mount("tmpfs", dev.c_str(), "tmpfs", 0, "size=64k") != 0) {
      *why = std::string("tmpfs cannot be mounted: ") + std::strerror(errno);
      return "";
    }
    // Set as soon as the mount succeeds and before mknod, so that TearDown unmounts it even if the
    // node cannot be made.
    mounted_ = dev;
    if (mknod((dev + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
      *why = std::string("no device node can be made here: ") + std::strerror(errno);
      return "";
    }
    return "dev/null";
  }
  std::string mounted_;
};

TEST_P(OutputTarget, WrittenByTheOutputRule) {
  const auto& [program, target] = GetParam();
  if (program.onnx && OnnxProgram().empty()) GTEST_SKIP() << "vorlix-onnx is not built";
  // The programs word a refusal differently: "vorlix-onnx: out: it is a folder" against
  // "vorlix-plot: cannot write out: it is a folder".
  const std::string prefix = program.onnx ? "vorlix-onnx: " : "vorlix-plot: cannot write ";

  // The bytes the command writes to a new file.
  const TempDir reference;
  const ToolEnd made = RunTool(Command(program, "ref"), reference.path());
  ASSERT_EQ(made.code, 0) << made.err;
  const std::string expected = reference.Read("ref");
  // With empty expected bytes, a FIFO that received nothing would pass.
  ASSERT_FALSE(expected.empty());

  const TempDir dir;
  std::string output = "out";
  std::vector<std::string> names = {"out"};
  int reader = -1;
  switch (target.kind) {
    case Kind::kAbsent:
      break;
    case Kind::kRegular:
      dir.Put("out", "old");
      break;
    case Kind::kSymlink:
      ASSERT_EQ(mkdir((dir / "real").c_str(), 0755), 0);
      dir.Put("real/chart", "old");
      // A relative link target is resolved from the link's own folder, so this leads to real/chart
      // inside dir.
      ASSERT_EQ(symlink("real/chart", (dir / "out").c_str()), 0);
      names = {"out", "real"};
      break;
    case Kind::kFifo:
      ASSERT_EQ(mkfifo((dir / "out").c_str(), 0600), 0);
      // O_NONBLOCK lets this open return before there is a writer, and the open reader keeps the
      // program's own open from blocking. The FIFO is read only after the program ends, so the
      // whole output must fit in the pipe's buffer.
      reader = open((dir / "out").c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0);
      break;
    case Kind::kCharDevice: {
      std::string why;
      output = MakeNullDevice(dir.path(), &why);
      if (output.empty()) GTEST_SKIP() << why;
      names = {"dev"};
      break;
    }
    case Kind::kStandardOutput:
      output = "-";
      // The folder must stay empty: a file named "-" would fail the listing.
      names = {};
      break;
    case Kind::kFolder:
      ASSERT_EQ(mkdir((dir / "out").c_str(), 0755), 0);
      break;
    case Kind::kSocket: {
      const int s = socket(AF_UNIX, SOCK_STREAM, 0);
      ASSERT_GE(s, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const std::string path = dir / "out";
      // Strictly less, to leave room for the terminating null that strcpy writes.
      ASSERT_LT(path.size(), sizeof address.sun_path);
      std::strcpy(address.sun_path, path.c_str());
      ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      // Closing the descriptor leaves the socket's name in the folder, which is the target the
      // program meets.
      close(s);
      break;
    }
  }

  const ToolEnd end = RunTool(Command(program, output), dir.path());
  EXPECT_FALSE(end.signalled);
  // Nothing else is left in the folder, hidden temporary files included.
  EXPECT_EQ(NamesIn(dir.path()), names);
  if (target.kind == Kind::kFolder || target.kind == Kind::kSocket) {
    const char* kind = target.kind == Kind::kFolder ? "it is a folder" : "it is a socket";
    EXPECT_EQ(end.err, prefix + "out: " + kind + "\n");
    EXPECT_EQ(end.code, 1);
    EXPECT_EQ(end.out, "");
    return;
  }
  EXPECT_EQ(end.code, 0) << end.err;
  struct stat st {};
  switch (target.kind) {
    case Kind::kAbsent:
    case Kind::kRegular:
      EXPECT_EQ(dir.Read("out"), expected);
      break;
    case Kind::kSymlink:
      // lstat looks at the link itself; stat would follow it and report the regular file behind
      // it.
      ASSERT_EQ(lstat((dir / "out").c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode));
      EXPECT_EQ(dir.Read("real/chart"), expected);
      EXPECT_EQ(NamesIn(dir / "real"), std::vector<std::string>{"chart"});
      break;
    case Kind::kFifo: {
      // One byte more than expected, so that surplus output shows: for 1000 expected bytes, a
      // longer output fills 1001 and the comparison fails.
      std::string got(expected.size() + 1, '\0');
      const ssize_t n = read(reader, got.data(), got.size());
      close(reader);
      // A failed or empty read gives an empty string, which cannot equal the non-empty expected
      // bytes.
      got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
      EXPECT_EQ(got, expected);
      ASSERT_EQ(lstat((dir / "out").c_str(), &st), 0);
      EXPECT_TRUE(S_ISFIFO(st.st_mode));
      break;
    }
    case Kind::kCharDevice:
      ASSERT_EQ(lstat((dir / "dev/null").c_str(), &st), 0);
      // Bytes sent to the null device cannot be read back, so the check is that the node was not
      // replaced by a regular file.
      EXPECT_TRUE(S_ISCHR(st.st_mode));
      EXPECT_EQ(NamesIn(dir / "dev"), std::vector<std::string>{"null"});
      break;
    case Kind::kStandardOutput:
      // vorlix-onnx's summary line then goes to standard error.
      EXPECT_EQ(end.out, expected);
      // The count for layers 4 6 3 is 4*6 + 6*3 = 42 weights plus 6 + 3 = 9 thresholds, 51 in all.
      EXPECT_EQ(end.err,
                program.onnx ? "Wrote standard output: layers 4 6 3, 51 parameters\n" : "");
      break;
    default:
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, OutputTarget,
                         ::testing::Combine(::testing::ValuesIn(kPrograms),
                                            ::testing::ValuesIn(kTargets)),
                         [](const auto& info) {
                           // Gives names such as "plot_fifo"; GoogleTest needs them unique and
                           // made of letters, digits and underscores, which binds the name fields
                           // of both tables.
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace vorlix::testing
