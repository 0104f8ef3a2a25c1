// ask_filename.h: the filename question every file dialogue asks: the
// prompt, the answer read by a text read, then the "   " console line.
#pragma once

#include "textio/channels.h"
#include "textio/text_write.h"

namespace vorlix {

/// Shows the prompt layout, reads the answer into the 30-character field
/// and writes the console line "   " that follows every filename answer.
void AskFilename(Layout prompt, NameField& name);

}  // namespace vorlix
