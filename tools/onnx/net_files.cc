// net_files.cc: the program's network value filled from a network and back, the
// structure and weights files read on the program's channels, and their bytes
// written as the program's save gives them.
#include "tools/onnx/net_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/network.h"
#include "netfiles/structure_file.h"
#include "netfiles/weights_file.h"
#include "textio/channels.h"
#include "textio/errors.h"
#include "textio/text_read.h"

namespace vorlix::onnx_tool {
namespace {

// Carries a network between the Mlp form, with one flat vector per block of weights, and the
// program's tables, which count layers and units from 1 and keep weights from layer 1 apart from
// those of higher source layers. Reading takes the structure file first, since its counts size the
// weights, then loads the weights, checks that they are finite and copies the result out. Writing
// fills the tables and hands their formatted bytes to WriteWholeFile, structure before weights.
// Failures come back as false with a message, which for a file problem starts with its path.
float& Weight(Network& tables, int k, int j, int i, int l) {
  return j == 1 ? tables.Wi(k, i, l) : tables.Wh(k, j, i, l);
}

// The network in the program's value, with the source layers given.
Mlp FromTables(Network& tables, const Mlp& structure) {
  // The copy brings the layer count, unit counts and source layers; weights and thresholds are
  // then replaced from the tables.
  Mlp net = structure;
  for (int k = 2; k <= net.nl; ++k) {
    for (int j = net.ls[k]; j < k; ++j) {
      auto& w = net.w[k][j];
      w.clear();
      // The target unit runs outside and the source unit inside, so each block is stored row by
      // row; FillTables indexes by the same order.
      for (int i = 1; i <= net.nu[k]; ++i)
        for (int l = 1; l <= net.nu[j]; ++l) w.push_back(Weight(tables, k, j, i, l));
    }
    net.th[k].clear();
    for (int i = 1; i <= net.nu[k]; ++i) net.th[k].push_back(tables.Th(k, i));
  }
  return net;
}

// An empty name counts as blank too, as no character other than a space is found.
bool Blank(const std::string& name) { return name.find_first_not_of(' ') == std::string::npos; }

std::string OpenFailure(const std::string& name, int status) {
  return name + ": " + std::string(ErrorDescription(status));
}

// The structure file as the program reads it, with the checks of what the
// program can run and of at most maxUnits units a layer.
bool ReadStructure(const std::string& name, int32_t maxUnits, Network& tables, Mlp* net,
                   std::string* err) {
  int status =
      OpenFile(kStructureChannel, name, FileStatus::kOld, FileForm::kText, OnError::kReturnStatus);
  if (status != 0) {
    *err = OpenFailure(name, status);
    return false;
  }
  // Closes the channel before reporting, so a failed read does not leave it open. It must run only
  // after the opening has succeeded.
  auto failed = [&](const std::string& what, int s) {
    CloseFile(kStructureChannel);
    *err = name + ": " +
           (s == kEndOfFile ? "the file ends before " + what
                            : what + ": " + std::string(ErrorDescription(s)));
    return false;
  };
  int32_t nl = 0;
  status = ReadFreeForm(kStructureChannel, {Target::Integer(nl)}, OnError::kReturnStatus);
  if (status != 0) return failed("the number of layers", status);
  // Must come before the next reads, because nl sets how many values they store in the tables.
  if (nl < 2 || nl > kMaxLayers) {
    CloseFile(kStructureChannel);
    *err = name + ": " + std::to_string(nl) + " layers; 2 to 4 are possible";
    return false;
  }
  status = ReadFreeForm(kStructureChannel, {Target::Integers(tables.Nu.At(1), nl)},
                        OnError::kReturnStatus);
  if (status != 0) return failed("the unit counts", status);
  // Layer 1 has no source layer, so the entries start at layer 2: with three layers, three unit
  // counts are followed by two source layers.
  status = ReadFreeForm(kStructureChannel, {Target::Integers(tables.Ls.At(2), nl - 1)},
                        OnError::kReturnStatus);
  if (status != 0) return failed("the source layers", status);
  // Nothing more is read, so the checks below can return without closing the channel.
  CloseFile(kStructureChannel);

  net->nl = nl;
  for (int k = 1; k <= nl; ++k) {
    // A hidden layer may have no units, but the input and output layers need at least one.
    const int least = (k == 1 || k == nl) ? 1 : 0;
    if (tables.Nu(k) < least || tables.Nu(k) > maxUnits) {
      *err = name + ": layer " + std::to_string(k) + " has " + std::to_string(tables.Nu(k)) +
             " units; " + std::to_string(least) + " to " + std::to_string(maxUnits) +
             " are possible";
      return false;
    }
    net->nu[k] = tables.Nu(k);
  }
  for (int k = 2; k <= nl; ++k) {
    // A source must lie below its layer: layer 3 accepts 1 or 2. This also guarantees that the
    // loops from ls[k] up to k - 1 run at least once.
    if (tables.Ls(k) < 1 || tables.Ls(k) > k - 1) {
      *err = name + ": the source layer of layer " + std::to_string(k) + " is " +
             std::to_string(tables.Ls(k)) + "; 1 to " + std::to_string(k - 1) + " are possible";
      return false;
    }
    net->ls[k] = tables.Ls(k);
  }
  return true;
}

// Writes bytes as the whole of the existing file at path; false with
// "PATH: reason" (the description of the error number a channel's write
// would meet) when they are not all written.
bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string* err) {
  // Without O_CREAT a missing file is an error here instead of being created; opening discards the
  // old contents.
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    *err = OpenFailure(path, OpenErrorNumber(errno));
    return false;
  }
  int status = 0;
  // A write may take fewer bytes than asked, so the loop goes on from the count done. An
  // interrupted call leaves status at 0 and is tried again.
  for (std::size_t done = 0; status == 0 && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      // No progress and no error number: treated as a failure, since repeating it could loop
      // forever.
      status = kWriteRefused;
    } else if (errno != EINTR) {
      status = WriteErrorNumber(errno);
    }
  }
  // Closing can report a write error that was delayed until then; an earlier failure keeps its own
  // status.
  if (::close(fd) != 0 && errno != EINTR && status == 0) status = WriteErrorNumber(errno);
  if (status != 0) *err = path + ": " + std::string(ErrorDescription(status));
  return status == 0;
}

}  // namespace

// Expects each block to hold nu[k] times nu[j] weights and each threshold vector nu[k] values, as
// the indexing does not check.
void FillTables(const Mlp& net, Network& tables) {
  tables.Nl = net.nl;
  for (int k = 1; k <= net.nl; ++k) tables.Nu(k) = net.nu[k];
  for (int k = 2; k <= net.nl; ++k) {
    tables.Ls(k) = net.ls[k];
    // From units counted from 1 to an index from 0: with 4 source units, i = 2 and l = 3 give 1 *
    // 4 + 3 - 1 = 6.
    for (int j = net.ls[k]; j < k; ++j)
      for (int i = 1; i <= net.nu[k]; ++i)
        for (int l = 1; l <= net.nu[j]; ++l)
          Weight(tables, k, j, i, l) =
              net.w[k][j][static_cast<std::size_t>((i - 1) * net.nu[j] + l - 1)];
    for (int i = 1; i <= net.nu[k]; ++i)
      tables.Th(k, i) = net.th[k][static_cast<std::size_t>(i - 1)];
  }
}

bool ReadNetworkFiles(const std::string& structure, const std::string& weights, int32_t maxUnits,
                      Mlp* net, std::string* err) {
  for (const std::string* name : {&structure, &weights})
    if (Blank(*name)) {
      *err = "a blank file name";
      return false;
    }
  const auto owned = std::make_unique<Network>();
  Network& tables = *owned;
  // Filled apart from the caller's net, which therefore stays unchanged when a later step fails.
  Mlp read;
  if (!ReadStructure(structure, maxUnits, tables, &read, err)) return false;
  const int status = OpenFile(kWeightsChannel, weights, FileStatus::kOld, FileForm::kUnformatted,
                              OnError::kReturnStatus);
  if (status != 0) {
    *err = OpenFailure(weights, status);
    return false;
  }
  // ReadStructure sets the unit counts and source layers in the tables but not the layer count, so
  // it is set here before the weights are read.
  tables.Nl = read.nl;
  const int weightsStatus = ReadWeights(tables, kWeightsChannel);
  // Closed before the status is examined, so success and failure both release the channel.
  CloseFile(kWeightsChannel);
  if (weightsStatus != 0) {
    *err = weights + ": " +
           (weightsStatus == kEndOfFileError ? "too short for the network of " + structure
                                             : std::string(ErrorDescription(weightsStatus)));
    return false;
  }
  if (!WeightsAreFinite(tables)) {
    *err = weights + ": a weight or threshold that is not a finite number";
    return false;
  }
  *net = FromTables(tables, read);
  return true;
}

bool ReadNetworkFiles(const std::string& structure, const std::string& weights, Mlp* net,
                      std::string* err) {
  return ReadNetworkFiles(structure, weights, kMaxUnits, net, err);
}

bool WriteNetworkFiles(const Mlp& net, const std::string& structure, const std::string& weights,
                       std::string* err) {
  const auto owned = std::make_unique<Network>();
  Network& tables = *owned;
  FillTables(net, tables);
  // The weights file is opened only once the structure file has been written in full.
  return WriteWholeFile(structure, StructureFileText(tables), err) &&
         WriteWholeFile(weights, WeightsFileBytes(tables), err);
}

}  // namespace vorlix::onnx_tool
