// row_choice_test.cc: the choice of a row by each rule on tables of
// cases, the limit of --max-increase, the text of P, and the accuracy of a
// pattern's outputs.
#include "tools/prune/row_choice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tools/prune/accuracy.h"

namespace vorlix::prune {
namespace {

// Rows of 0 to 4 kept units, the MSE falling, the validation MSE lowest at
// 2 units; the original's MSE 0.1 and validation MSE 0.3.
PruneTable Table() {
  PruneTable t;
  t.inputs = 3;
  t.outputs = 1;
  t.patterns = 50;
  t.validationPatterns = 10;
  t.original.layers = {3, 3, 1, 1};
  t.original.mse = 0.1f;
  t.original.validationMse = 0.3f;
  const float mse[] = {0.9f, 0.5f, 0.2f, 0.11f, 0.1f};
  const float validation[] = {1.0f, 0.6f, 0.25f, 0.35f, 0.3f};
  const int32_t nh1[] = {0, 1, 2, 2, 3};
  for (int r = 0; r < 5; ++r)
    t.rows.push_back({nh1[r], r - nh1[r], r, mse[r], validation[r], 10 * r, {}, {}});
  return t;
}

struct Case {
  std::string name;
  ChoiceRequest request;
  int64_t row;
  bool met;
  std::optional<float> limit;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"max_mse_first_at_most", {Rule::kMaxMse, JudgedOn::kTraining, 0.5f}, 1, true, 0.5f},
    {"max_mse_between_rows", {Rule::kMaxMse, JudgedOn::kTraining, 0.3f}, 2, true, 0.3f},
    {"max_mse_the_last_row_meets", {Rule::kMaxMse, JudgedOn::kTraining, 0.1f}, 4, true, 0.1f},
    {"max_mse_none_meets", {Rule::kMaxMse, JudgedOn::kTraining, 0.05f}, 4, false, 0.05f},
    {"max_mse_by_validation", {Rule::kMaxMse, JudgedOn::kValidation, 0.3f}, 2, true, 0.3f},
    {"max_mse_by_validation_none", {Rule::kMaxMse, JudgedOn::kValidation, 0.2f}, 4, false, 0.2f},
    // X = (float)(0.1f as binary64 x 2.0) = 0.2f: the row of MSE 0.2f meets it.
    {"max_increase_100", {Rule::kMaxIncrease, JudgedOn::kTraining, 0, 100.0}, 2, true, 0.2f},
    // X = (float)((double)0.1f x 1.1) = 0.11f exactly as the row's.
    {"max_increase_10", {Rule::kMaxIncrease, JudgedOn::kTraining, 0, 10.0}, 3, true, 0.11f},
    {"max_increase_0", {Rule::kMaxIncrease, JudgedOn::kTraining, 0, 0.0}, 4, true, 0.1f},
    // On the validation MSE: 0.3f = 0x1.333334p-2 times 1.5 is 0x1.cccccep-2
    // exactly, one step above 0.45f.
    {"max_increase_by_validation",
     {Rule::kMaxIncrease, JudgedOn::kValidation, 0, 50.0},
     2,
     true,
     0x1.cccccep-2f},
    {"keep_0", {Rule::kKeep, JudgedOn::kTraining, 0, 0, 0}, 0, true, std::nullopt},
    {"keep_3", {Rule::kKeep, JudgedOn::kTraining, 0, 0, 3}, 3, true, std::nullopt},
    {"keep_all", {Rule::kKeep, JudgedOn::kTraining, 0, 0, 4}, 4, true, std::nullopt},
};

class RowChoice : public ::testing::TestWithParam<Case> {};

TEST_P(RowChoice, TheRowOfTheRule) {
  const Case& c = GetParam();
  Choice choice;
  std::string err;
  ASSERT_TRUE(ChooseRow(Table(), c.request, &choice, &err)) << err;
  EXPECT_EQ(choice.chosen.row, c.row);
  EXPECT_EQ(choice.chosen.nh, Table().rows[static_cast<std::size_t>(c.row)].nh);
  EXPECT_EQ(choice.met, c.met);
  EXPECT_EQ(choice.chosen.limit, c.limit);
  EXPECT_EQ(choice.chosen.rule, c.request.rule);
  EXPECT_EQ(choice.chosen.by, c.request.by);
}

INSTANTIATE_TEST_SUITE_P(Rules, RowChoice, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// --keep counts kept units, not rows: with rows of 0, 2 and 5 units, at
// least 3 is the row of 5.
TEST(RowChoice, KeepTakesTheFirstRowWithAtLeastN) {
  PruneTable t;
  for (int32_t nh : {0, 2, 5}) t.rows.push_back({nh, 0, nh, 1.0f, {}, 0, {}, {}});
  Choice choice;
  std::string err;
  ASSERT_TRUE(ChooseRow(t, {Rule::kKeep, JudgedOn::kTraining, 0, 0, 3}, &choice, &err));
  EXPECT_EQ(choice.chosen.row, 2);
  EXPECT_EQ(choice.chosen.nh, 5);
}

TEST(RowChoice, Refusals) {
  PruneTable noValidation = Table();
  noValidation.validationPatterns.reset();
  for (auto& row : noValidation.rows) row.validationMse.reset();
  noValidation.original.validationMse.reset();
  const struct {
    PruneTable table;
    ChoiceRequest request;
    std::string err;
  } cases[] = {
      {Table(),
       {Rule::kKeep, JudgedOn::kTraining, 0, 0, 5},
       "--keep 5: the network has 4 hidden units"},
      {noValidation,
       {Rule::kMaxMse, JudgedOn::kValidation, 1.0f},
       "--by validation needs --validation"},
      {noValidation,
       {Rule::kKeep, JudgedOn::kValidation, 0, 0, 1},
       "--by validation needs --validation"},
      {PruneTable{}, {Rule::kMaxMse, JudgedOn::kTraining, 1.0f}, "the table has no rows"},
  };
  for (const auto& c : cases) {
    Choice choice;
    std::string err;
    EXPECT_FALSE(ChooseRow(c.table, c.request, &choice, &err));
    EXPECT_EQ(err, c.err);
  }
}

// The limit is the binary64 product rounded once: for M = 0.1f and P = 10
// the binary32 product rounded twice (M x 1.1f) is one step higher.
TEST(IncreaseLimit, RoundedOnceFromBinary64) {
  EXPECT_EQ(IncreaseLimit(0.1f, 10.0), static_cast<float>(double{0.1f} * 1.1));
  EXPECT_EQ(IncreaseLimit(0.1f, 10.0), 0.11f);
  EXPECT_EQ(0.1f * 1.1f, std::nextafter(0.11f, 1.0f));
  EXPECT_EQ(IncreaseLimit(3.0f, 0.0), 3.0f);
  EXPECT_EQ(IncreaseLimit(1e-30f, 250.0), static_cast<float>(double{1e-30f} * 3.5));
}

TEST(ParseIncrease, PercentWithOrWithoutTheSign) {
  const struct {
    const char* text;
    std::optional<double> percent;
  } cases[] = {
      {"10", 10.0},
      {"10%", 10.0},
      {"0", 0.0},
      {"0%", 0.0},
      {"2.5%", 2.5},
      {".5", 0.5},
      {"1e2", 100.0},
      {"150", 150.0},
      {"", std::nullopt},
      {"%", std::nullopt},
      {"-1", std::nullopt},
      {"-0", std::nullopt},
      {"+5", std::nullopt},
      {"10%%", std::nullopt},
      {" 10", std::nullopt},
      {"10 %", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"1e999", std::nullopt},
      {"ten", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseIncrease(c.text), c.percent) << '"' << c.text << '"';
}

TEST(Accuracy, RightOutputs) {
  const struct {
    std::vector<float> outputs;
    std::vector<float> targets;
    bool right;
  } cases[] = {
      {{0.1f, 0.7f, 0.2f}, {0, 1, 0}, true},
      {{0.7f, 0.1f, 0.2f}, {0, 1, 0}, false},
      // Ties go to the first of equal values, in the outputs and the targets.
      {{0.5f, 0.5f, 0.1f}, {1, 0, 0}, true},
      {{0.5f, 0.5f, 0.1f}, {0, 1, 0}, false},
      {{0.2f, 0.9f}, {1, 1}, false},
      {{0.9f, 0.2f}, {1, 1}, true},
      // One output: the sides of 0.5, 0.5 on the upper side.
      {{0.5f}, {1}, true},
      {{0.5f}, {0.7f}, true},
      {{0.49999997f}, {0.5f}, false},
      {{0.2f}, {0}, true},
      {{-3.0f}, {0.4f}, true},
      {{0.8f}, {0}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(
        RightOutputs(c.outputs.data(), c.targets.data(), static_cast<int32_t>(c.outputs.size())),
        c.right)
        << c.outputs[0];
  EXPECT_EQ(Accuracy(1, 3), static_cast<float>(1.0 / 3.0));
  EXPECT_EQ(Accuracy(7, 7), 1.0f);
  EXPECT_EQ(Accuracy(0, 5), 0.0f);
}

}  // namespace
}  // namespace vorlix::prune
