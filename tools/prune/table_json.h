// table_json.h: the pruning table of a vorlix-prune run as one JSON object.
#pragma once

#include <string>

#include "tools/prune/prune_table.h"

namespace vorlix::prune {

/// The JSON text of the table: one object with the keys "inputs",
/// "outputs", "patterns", "validation_patterns", "original", "rows",
/// "layer_removal" and "chosen" in that order, each on a line of its own
/// after two blanks, and each element of "rows" and "layer_removal" on a
/// line of its own after four; the members of an inner object on its line,
/// separated by ", " (": " after a key). Every binary32 value is written as
/// "%.9g" gives it (which reads back as the same value); a value that is
/// absent, and one that is not finite (JSON has no infinity or NaN), is
/// null. "original" "layers" has Nh2 only for two hidden layers; "chosen"
/// is null without a choice and its "limit" null for --keep. The text ends
/// with a line end.
std::string TableJson(const PruneTable& table);

}  // namespace vorlix::prune
