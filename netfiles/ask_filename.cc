// ask_filename.cc: the filename question of the file dialogues, and the
// line that tells why an open failed where the dialogue alone would not.
#include "netfiles/ask_filename.h"

#include <cctype>
#include <cstring>
#include <string>

#include "textio/errors.h"
#include "textio/runend.h"
#include "textio/text_read.h"

namespace vorlix {

void AskFilename(Layout prompt, NameField& name) {
  WriteLayout(kConsole, prompt);
  ReadText(kConsole, name);
  WriteFreeForm(kConsole, {"   "});
}

int TellUnexpectedOpenFailure(int status) {
  switch (status) {
    case 0:
    case kAlreadyConnected:
    case kAccessDenied:
    case kFileAlreadyExists:
    case kFileNotFound:
    case kPathNotFound:
      return status;
    default:
      break;
  }
  const OpenFailure failure = LastOpenFailure();
  std::string reason = std::strerror(failure.error);
  if (!reason.empty())
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  WriteNotice("Vorlix: cannot open " + failure.name + ": " + reason);
  return status;
}

}  // namespace vorlix
