// file_mode.h: the two directions of the network file dialogues.
#pragma once

namespace vorlix {

/// kRead loads a file into the network tables; kWrite saves the tables.
enum class FileMode { kRead = 1, kWrite = 2 };

}  // namespace vorlix
