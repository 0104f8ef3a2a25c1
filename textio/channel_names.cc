// channel_names.cc: the name an open forms: the answer without its blanks,
// else the next command-line argument, else the console question.
#include <string>
#include <vector>

#include "textio/channel_state.h"
#include "textio/console.h"
#include "textio/console_input.h"
#include "textio/errors.h"
#include "textio/runend.h"

namespace vorlix {
namespace {

constexpr std::size_t kReplyChars = 260;

std::vector<std::string> commandLineNames;
std::size_t nextCommandLineName = 0;

}  // namespace

namespace channel_internal {

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The name for an open: the field without its blanks, else the next unused
// non-blank command-line argument, else the console question.
std::string FormName(int channel, std::string_view field) {
  std::string_view name = TrimBlanks(field);
  if (!name.empty()) return std::string(name);
  while (nextCommandLineName < commandLineNames.size()) {
    std::string_view arg = TrimBlanks(commandLineNames[nextCommandLineName++]);
    if (!arg.empty()) return std::string(arg);
  }
  for (;;) {
    EndOpenLine();
    WriteConsoleBytes("File name missing or blank - please enter file name\r\n");
    WriteConsoleBytes("UNIT " + std::to_string(channel) + "? ");
    FlushConsole();
    std::string reply;
    if (!ReadReplyLine(reply, kReplyChars)) RuntimeError(kEndOfFileError, IoOp::kRead, "CON");
    std::string_view answer = TrimBlanks(reply);
    if (!answer.empty()) return std::string(answer);
  }
}

}  // namespace channel_internal

void SetCommandLineNames(int argc, char** argv) {
  commandLineNames.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
  nextCommandLineName = 0;
}

}  // namespace vorlix
