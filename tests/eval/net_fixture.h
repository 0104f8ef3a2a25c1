// net_fixture.h: sets the program-wide network tables for a test and
// clears them again afterwards; the unit values are the fixture's own.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "core/network.h"
#include "eval/evaluate_unit.h"
#include "textio/channels.h"

namespace vorlix::testing {

/// Clears every network table before and after each test, and closes the
/// channels a test left open.
class NetFixture : public ::testing::Test {
 protected:
  void SetUp() override { ClearNetwork(); }
  void TearDown() override {
    CloseAllChannels();
    ClearNetwork();
  }

  /// Layers with the given unit counts, every layer fed by all lower ones.
  static void SetLayers(std::initializer_list<int> units) {
    Nl = 0;
    for (int n : units) Nu(++Nl) = n;
    for (int k = 2; k <= Nl; ++k) Ls(k) = 1;
    Nin = Nu(1);
    Nout = Nu(Nl);
  }

  static void ClearNetwork() {
    Nl = Nin = Nout = Nv = 0;
    Nu.Clear();
    Ls.Clear();
    Wi.Clear();
    Wh.Clear();
    Th.Clear();
    X.Clear();
    Dout.Clear();
  }

  /// The values of EvaluateUnit for the current pattern, fresh for each test.
  UnitValues values_;
};

}  // namespace vorlix::testing
