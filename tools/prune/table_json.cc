// table_json.cc: the JSON object written member by member in a fixed
// order, so that the text of a table is always the same.
#include "tools/prune/table_json.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <iterator>

#include "tools/prune/row_choice.h"

namespace vorlix::prune {
namespace {

// Finiteness is tested first because printf would write "inf" or "nan", which no JSON parser has
// to accept. The longest finite text, such as "-1.17549435e-38", has 15 characters, so the buffer
// has room to spare.
std::string Number(float v) {
  if (!std::isfinite(v)) return "null";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(v));
  return buffer;
}

// Dereferencing picks the float overload, so an absent value and a present but non-finite one both
// end as null and a reader of the JSON can't tell them apart.
std::string Number(const std::optional<float>& v) { return v ? Number(*v) : "null"; }

std::string Integer(int64_t v) { return std::to_string(v); }

// "key": value
std::string Member(const char* key, const std::string& value) {
  // The value goes in verbatim and must already be JSON text: a string value has to bring its own
  // quotes, and nothing is escaped here.
  return std::string("\"") + key + "\": " + value;
}

// {member, member, ...}, built by appending.
std::string Object(std::initializer_list<std::string> members) {
  std::string text = "{";
  for (const std::string& m : members) {
    // A size above 1 means that a member already follows the brace, so the first gets no separator
    // and an empty list gives "{}".
    if (text.size() > 1) text += ", ";
    text += m;
  }
  text += "}";
  return text;
}

std::string Original(const OriginalNetwork& o) {
  std::string layers = "[";
  for (std::size_t i = 0; i < o.layers.size(); ++i) {
    if (i > 0) layers += ", ";
    layers += Integer(o.layers[i]);
  }
  layers += "]";
  return Object({Member("layers", layers), Member("mse", Number(o.mse)),
                 Member("validation_mse", Number(o.validationMse)),
                 Member("parameters", Integer(o.parameters)),
                 Member("accuracy", Number(o.accuracy)),
                 Member("validation_accuracy", Number(o.validationAccuracy))});
}

std::string Row(const TableRow& r) {
  return Object(
      {Member("nh1", Integer(r.nh1)), Member("nh2", Integer(r.nh2)), Member("nh", Integer(r.nh)),
       Member("mse", Number(r.mse)), Member("validation_mse", Number(r.validationMse)),
       Member("parameters", Integer(r.parameters)), Member("accuracy", Number(r.accuracy)),
       Member("validation_accuracy", Number(r.validationAccuracy))});
}

std::string Removal(const LayerRemoval& r) {
  return Object({Member("layer", Integer(r.layer)), Member("mse", Number(r.mse)),
                 Member("validation_mse", Number(r.validationMse))});
}

// The rule's name is set between quotes as it stands, so RuleName must return text that needs no
// JSON escaping.
std::string Chosen(const std::optional<ChosenRow>& c) {
  if (!c) return "null";
  return Object({Member("row", Integer(c->row)), Member("nh", Integer(c->nh)),
                 Member("rule", std::string("\"") + RuleName(c->rule) + "\""),
                 Member("by", c->by == JudgedOn::kTraining ? "\"training\"" : "\"validation\""),
                 Member("limit", Number(c->limit))});
}

// "key": [ its elements a line each ]
template <typename T, typename Text>
std::string List(const char* key, const std::vector<T>& elements, Text text) {
  // Without this case an empty vector would give an opening and a closing bracket on separate
  // lines.
  if (elements.empty()) return Member(key, "[]");
  std::string list = "[\n";
  // Two elements A and B give "[", "    A,", "    B" and "  ]" on four lines; the closing
  // bracket's two blanks match the indent TableJson puts before the key, so the layout fits
  // top-level members only.
  for (std::size_t i = 0; i < elements.size(); ++i)
    list += "    " + text(elements[i]) + (i + 1 < elements.size() ? ",\n" : "\n");
  return Member(key, list + "  ]");
}

}  // namespace

std::string TableJson(const PruneTable& t) {
  // The array's order is the order of the output, and its size is taken from the initializers, so
  // a new member needs only its own entry here.
  const std::string members[] = {
      Member("inputs", Integer(t.inputs)),
      Member("outputs", Integer(t.outputs)),
      Member("patterns", Integer(t.patterns)),
      Member("validation_patterns", t.validationPatterns ? Integer(*t.validationPatterns) : "null"),
      Member("original", Original(t.original)),
      List("rows", t.rows, Row),
      List("layer_removal", t.layerRemoval, Removal),
      Member("chosen", Chosen(t.chosen)),
  };
  std::string json = "{\n";
  const std::size_t count = std::size(members);
  // The last member gets no comma, since JSON allows none before the closing brace.
  for (std::size_t i = 0; i < count; ++i)
    json += "  " + members[i] + (i + 1 < count ? ",\n" : "\n");
  return json + "}\n";
}

}  // namespace vorlix::prune
