// table_json_test.cc: the JSON text of pruning tables, written out by hand
// from the layout that table_json.h describes.
#include "tools/prune/table_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vorlix::prune {
namespace {

// Two hidden layers, validation patterns, accuracies and a choice.
TEST(TableJson, EveryValueGiven) {
  PruneTable t;
  t.inputs = 5;
  t.outputs = 2;
  t.patterns = 120;
  t.validationPatterns = 30;
  // The 84 parameters are a weight per connection plus a bias per unit of the 5-7-4-2 network: 6 x
  // 7 + 8 x 4 + 5 x 2.
  t.original = {{5, 7, 4, 2}, 0.1f, 0.125f, 84, 0.75f, 1.0f};
  // The values cover how %.9g shapes a number: 2.5f is exact and stays short, 1.0f / 3.0f shows
  // its binary32 rounding as 0.333333343, and 1e-10f takes the exponent form.
  t.rows = {{0, 0, 0, 2.5f, 3.0f, 12, 0.5f, 0.25f},
            {1, 0, 1, 1.0f / 3.0f, 1e-10f, 21, 0.625f, 0.5f}};
  // The last validation MSE is a present zero, which must print as 0 and not as null.
  t.layerRemoval = {{1, 7.0f, 8.5f}, {2, 0.5f, 0.0f}};
  // The limit is the original's validation MSE plus 10 percent, 0.125 x 1.1 = 0.1375; row 1 meets
  // it with 1e-10 and row 0, at 3.0, does not.
  t.chosen = ChosenRow{1, 1, Rule::kMaxIncrease, JudgedOn::kValidation, 0.1375f};
  // Comparing the whole string pins the key order, indentation, line breaks and final newline as
  // well as the values.
  EXPECT_EQ(TableJson(t),
            "{\n"
            "  \"inputs\": 5,\n"
            "  \"outputs\": 2,\n"
            "  \"patterns\": 120,\n"
            "  \"validation_patterns\": 30,\n"
            "  \"original\": {\"layers\": [5, 7, 4, 2], \"mse\": 0.100000001, "
            "\"validation_mse\": 0.125, \"parameters\": 84, \"accuracy\": 0.75, "
            "\"validation_accuracy\": 1},\n"
            "  \"rows\": [\n"
            "    {\"nh1\": 0, \"nh2\": 0, \"nh\": 0, \"mse\": 2.5, \"validation_mse\": 3, "
            "\"parameters\": 12, \"accuracy\": 0.5, \"validation_accuracy\": 0.25},\n"
            "    {\"nh1\": 1, \"nh2\": 0, \"nh\": 1, \"mse\": 0.333333343, "
            "\"validation_mse\": 1.00000001e-10, \"parameters\": 21, \"accuracy\": 0.625, "
            "\"validation_accuracy\": 0.5}\n"
            "  ],\n"
            "  \"layer_removal\": [\n"
            "    {\"layer\": 1, \"mse\": 7, \"validation_mse\": 8.5},\n"
            "    {\"layer\": 2, \"mse\": 0.5, \"validation_mse\": 0}\n"
            "  ],\n"
            "  \"chosen\": {\"row\": 1, \"nh\": 1, \"rule\": \"max-increase\", "
            "\"by\": \"validation\", \"limit\": 0.137500003}\n"
            "}\n");
}

// One hidden layer, nothing optional: nulls, no layer removal, no choice;
// a value that is not finite is null too.
TEST(TableJson, AbsentValuesAreNull) {
  PruneTable t;
  t.inputs = 1;
  t.outputs = 1;
  t.patterns = 3;
  // Negative zero keeps its sign and prints as -0, which JSON accepts as a number.
  t.original = {{1, 2, 1}, -0.0f, std::nullopt, 7, std::nullopt, std::nullopt};
  // JSON has no literal for infinity, so row 0's MSE reads the same as an absent one. Row 1 holds
  // the smallest positive binary32, which must not be flushed to 0.
  t.rows = {{0, 0, 0, std::numeric_limits<float>::infinity(), std::nullopt, 4, {}, {}},
            {1, 0, 1, std::numeric_limits<float>::denorm_min(), std::nullopt, 7, {}, {}}};
  // An empty layer removal list is written as [] on its own line, while an unset choice is null.
  EXPECT_EQ(TableJson(t),
            "{\n"
            "  \"inputs\": 1,\n"
            "  \"outputs\": 1,\n"
            "  \"patterns\": 3,\n"
            "  \"validation_patterns\": null,\n"
            "  \"original\": {\"layers\": [1, 2, 1], \"mse\": -0, \"validation_mse\": null, "
            "\"parameters\": 7, \"accuracy\": null, \"validation_accuracy\": null},\n"
            "  \"rows\": [\n"
            "    {\"nh1\": 0, \"nh2\": 0, \"nh\": 0, \"mse\": null, \"validation_mse\": null, "
            "\"parameters\": 4, \"accuracy\": null, \"validation_accuracy\": null},\n"
            "    {\"nh1\": 1, \"nh2\": 0, \"nh\": 1, \"mse\": 1.40129846e-45, "
            "\"validation_mse\": null, \"parameters\": 7, \"accuracy\": null, "
            "\"validation_accuracy\": null}\n"
            "  ],\n"
            "  \"layer_removal\": [],\n"
            "  \"chosen\": null\n"
            "}\n");
}

// The rule names, the judged data and a --keep choice's null limit.
TEST(TableJson, ChosenRowOfEachRule) {
  // In the second case row and nh differ (2 and 5), so swapping them would show.
  const struct {
    ChosenRow chosen;
    std::string text;
  } cases[] = {
      {{0, 0, Rule::kMaxMse, JudgedOn::kTraining, 0.01f},
       "{\"row\": 0, \"nh\": 0, \"rule\": \"max-mse\", \"by\": \"training\", \"limit\": "
       "0.00999999978}"},
      {{2, 5, Rule::kKeep, JudgedOn::kTraining, std::nullopt},
       "{\"row\": 2, \"nh\": 5, \"rule\": \"keep\", \"by\": \"training\", \"limit\": null}"},
      {{1, 3, Rule::kMaxMse, JudgedOn::kValidation, 3e38f},
       "{\"row\": 1, \"nh\": 3, \"rule\": \"max-mse\", \"by\": \"validation\", \"limit\": "
       "3.00000001e+38}"},
  };
  for (const auto& c : cases) {
    PruneTable t;
    t.chosen = c.chosen;
    const std::string json = TableJson(t);
    // The chosen object closes the document, so only the tail is compared. The size check comes
    // first because the unsigned subtraction below would wrap on a shorter text.
    const std::string line = "  \"chosen\": " + c.text + "\n}\n";
    ASSERT_GE(json.size(), line.size());
    EXPECT_EQ(json.substr(json.size() - line.size()), line);
  }
}

// %.9g reads back as the same binary32 for values across the range.
TEST(TableJson, NumbersReadBackAsTheSameBinary32) {
  // Nine significant digits identify any finite binary32; the list includes the largest finite
  // value and the smallest subnormal.
  for (const float v : {0.1f, 1.0f / 3.0f, 123456789.0f, 1e-38f, 3.4028235e38f, 7.00000048e-7f,
                        std::numeric_limits<float>::denorm_min()}) {
    PruneTable t;
    t.original.mse = v;
    const std::string json = TableJson(t);
    // The opening quote in the search keeps it from matching inside "validation_mse"; 7 is the
    // length of the searched text, so the offset lands on the number's first character.
    const std::size_t at = json.find("\"mse\": ") + 7;
    // strtof stops at the comma after the number and rounds straight to binary32, with no second
    // rounding through double.
    const float back = std::strtof(json.c_str() + at, nullptr);
    EXPECT_EQ(back, v) << json.substr(at, 20);
  }
}

}  // namespace
}  // namespace vorlix::prune
