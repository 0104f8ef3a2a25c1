// ask_filename.cc: the filename question of the file dialogues.
#include "netfiles/ask_filename.h"

#include "textio/text_read.h"

namespace vorlix {

void AskFilename(Layout prompt, NameField& name) {
  WriteLayout(kConsole, prompt);
  ReadText(kConsole, name);
  WriteFreeForm(kConsole, {"   "});
}

}  // namespace vorlix
