// dialogue.h: the pieces of a golden transcript of a vorlix run: the
// console lines and report records every run starts with, the ways a run's
// console output ends, and the filename fields of the report lines.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "run_vorlix.h"

namespace vorlix::testing {

using Lines = std::vector<std::string>;

/// The console lines as shown, from the start of the run to the first
/// prompt: a free-form line shows its text without the leading blank.
inline const Lines kBannerShown = {
    "  ",
    " Vorlix version 1.104",
    " Polynomial modelling of trained MLP mapping ",
    "  networks, having linear output activations",
    "  ",
    " ",
    " Specify files for network structure, input data,",
    "  and weights",
    " ",
};

/// The report records up to the first filename line: each free-form
/// record keeps its leading blank.
inline const Lines kReportHead = {
    "  Run of Trained Network Analysis Program ",
    "   ",
    "  ",
    "  Specify files for network structure, input data,",
    "   and weights",
    "  ",
};

inline Lines Cat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

/// Console bytes of a run that stopped (normally or on a refused
/// structure): the lines, the stop text, and the CR LF that ends the still
/// open line at the end of the run.
inline std::string StoppedConsole(const Lines& shown) {
  return CrLf(Cat({kBannerShown, shown, {"Stop - Program terminated.", ""}}));
}

/// Console bytes of a run ended by a run-time diagnostic: the end of the
/// run ends the open last line.
inline std::string AbortedConsole(const Lines& shown) { return CrLf(Cat({kBannerShown, shown})); }

/// Report file bytes.
inline std::string ReportFile(const Lines& records) { return CrLf(Cat({kReportHead, records})); }

/// A filename answer as the report shows it: padded to 30 characters.
inline std::string Field(std::string name) {
  if (name.size() < 30) name.resize(30, ' ');
  return name;
}

/// The run-time diagnostic of a read, on standard error.
inline std::string ReadDiagnostic(const std::string& number, const std::string& source,
                                  const std::string& description) {
  return "\r\nrun-time error F" + number + ": READ(" + source + ")\r\n- " + description + "\r\n";
}
inline const std::string kConsoleEnded = ReadDiagnostic("6501", "CON", "end of file encountered");

}  // namespace vorlix::testing
