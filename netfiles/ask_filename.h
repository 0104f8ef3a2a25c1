// ask_filename.h: the filename question every file dialogue asks: the
// prompt, the answer read by a text read, then the "   " console line; and
// what the dialogue says of an open that failed before it asks again.
#pragma once

#include "textio/channels.h"
#include "textio/text_write.h"

namespace vorlix {

/// Shows the prompt layout, reads the answer into the 30-character field
/// and writes the console line "   " that follows every filename answer.
void AskFilename(Layout prompt, NameField& name);

/// The status of a dialogue's open (OpenFile or OpenReplacement), passed on.
/// The refusals the dialogue answers by asking again (a file another
/// channel holds, access denied, a file that exists, no such file or
/// folder) pass silently; any other failure (too many open files, a name
/// too long or invalid, a full device, an error without a number of its
/// own) is told first in one line on standard error:
/// "Vorlix: cannot open NAME: too many open files" (the system's text of
/// the error, its first letter in lower case).
int TellUnexpectedOpenFailure(int status);

}  // namespace vorlix
