// net_fixture.h: sets the test network for a test and clears it again
// afterwards; the pattern and unit values are the fixture's own.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "eval/evaluate_unit.h"
#include "test_network.h"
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
  }

  static void ClearNetwork() {
    ClearTestNetwork();
    Nv = 0;
  }

  /// The pattern and values of EvaluateUnit, fresh for each test.
  UnitValues values_;
};

}  // namespace vorlix::testing
