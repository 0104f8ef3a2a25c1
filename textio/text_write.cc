// text_write.cc: free-form lines and layout lines. Both build records and
// hand each finished one to the console or to a text channel; a free-form
// line's records may also be kept as the text a text file holds.
#include "textio/text_write.h"

#include <string>
#include <string_view>

#include "textio/channels.h"
#include "textio/console.h"
#include "textio/format.h"
#include "textio/record_end.h"

namespace vorlix {
namespace {

// Sends one finished record to its destination.
void EmitRecord(int dest, std::string_view record, RecordEnd end) {
  if (dest == kConsole) {
    ShowRecord(record, end);
  } else {
    WriteTextRecord(dest, record, end);
  }
}

void AddBlanks(std::string& record, int& pending) {
  record.append(static_cast<std::size_t>(pending), ' ');
  pending = 0;
}

// ---- free-form line ----

// The state of one free-form write: where its records go (the console or
// a text channel, or the end of a text), the record being built, its
// pending blanks (1 at a record start: the leading blank), the columns left
// and whether a number has been written yet.
struct FreeForm {
  explicit FreeForm(int d) : dest(d) {}
  explicit FreeForm(std::string* t) : text(t) {}

  int dest = kConsole;
  std::string* text = nullptr;  // when not null, the records are added to it
  std::string record;
  int pending = 1;
  int remaining = 79;
  bool separator = false;

  void Emit() {
    if (text == nullptr) {
      EmitRecord(dest, record, RecordEnd::kLine);
    } else {
      text->append(record);
      text->append(kLineEnd);
    }
  }

  void EndRecord() {
    Emit();
    record.clear();
    remaining = 79;
    pending = 1;
  }

  // Only a fresh record has a pending blank here, so a text gets no
  // separator, even after a number.
  void Text(std::string_view text) {
    while (!text.empty()) {
      std::size_t room = static_cast<std::size_t>(remaining);
      if (room > text.size()) {
        AddBlanks(record, pending);
        record.append(text);
        remaining -= static_cast<int>(text.size());
        return;
      }
      AddBlanks(record, pending);
      record.append(text.substr(0, room));
      text.remove_prefix(room);
      EndRecord();
    }
  }

  void Number(const std::string& t, int w) {
    if (separator) {
      ++w;
    } else {
      separator = true;
    }
    pending += w - static_cast<int>(t.size());
    if (remaining <= w) {
      int keep = pending;
      EndRecord();
      pending = keep;
    }
    AddBlanks(record, pending);
    record.append(t);
    remaining -= w;
  }
};

// ---- layout line ----

bool IsField(const LayoutItem& item) {
  return item.kind == LayoutItem::Kind::kInteger || item.kind == LayoutItem::Kind::kFixed;
}

// Builds the records of the values in line.
void Fill(FreeForm& line, std::span<const Value> values) {
  for (const Value& v : values) {
    switch (v.kind) {
      case Value::Kind::kText:
        line.Text(v.text);
        break;
      case Value::Kind::kInteger:
        line.Number(FormatInteger(v.integer), 11);
        break;
      case Value::Kind::kReal:
        line.Number(FormatFreeReal(v.real), 15);
        break;
    }
  }
  AddBlanks(line.record, line.pending);  // only a fresh record has one: its leading blank
  line.Emit();
}

}  // namespace

void WriteFreeForm(int dest, std::span<const Value> values) {
  FreeForm line(dest);
  Fill(line, values);
}

void WriteFreeForm(int dest, std::initializer_list<Value> values) {
  WriteFreeForm(dest, std::span<const Value>(values.begin(), values.size()));
}

std::string FreeFormLines(std::span<const Value> values) {
  std::string text;
  FreeForm line(&text);
  Fill(line, values);
  return text;
}

std::string FreeFormLines(std::initializer_list<Value> values) {
  return FreeFormLines(std::span<const Value>(values.begin(), values.size()));
}

void WriteLayout(int dest, Layout items, std::span<const Value> values) {
  bool hasField = false;
  for (const LayoutItem& item : items) hasField = hasField || IsField(item);

  std::string record;
  int pending = 0;
  RecordEnd end = RecordEnd::kLine;
  std::size_t next = 0;  // the next value to write
  for (;;) {
    for (const LayoutItem& item : items) {
      if (IsField(item) && next == values.size()) break;
      switch (item.kind) {
        case LayoutItem::Kind::kText:
          AddBlanks(record, pending);
          record.append(item.text);
          break;
        case LayoutItem::Kind::kSkip:
          pending += item.width;
          break;
        case LayoutItem::Kind::kInteger:
          AddBlanks(record, pending);
          record.append(FormatIntegerField(values[next++].integer, item.width));
          break;
        case LayoutItem::Kind::kFixed:
          AddBlanks(record, pending);
          record.append(FormatFixed(values[next++].real, item.width, item.decimals));
          break;
        case LayoutItem::Kind::kBreak:
          EmitRecord(dest, record, RecordEnd::kLine);
          record.clear();
          pending = 0;
          break;
        case LayoutItem::Kind::kNoLineEnd:
          end = RecordEnd::kPrompt;
          break;
        case LayoutItem::Kind::kTextField:
          break;  // an input item only
      }
    }
    if (next == values.size() || !hasField) break;
    // Values left over: the layout starts again in a new record (a layout
    // without fields would take none, so it does not repeat).
    EmitRecord(dest, record, RecordEnd::kLine);
    record.clear();
    pending = 0;
  }
  EmitRecord(dest, record, end);
}

void WriteLayout(int dest, Layout items, std::initializer_list<Value> values) {
  WriteLayout(dest, items, std::span<const Value>(values.begin(), values.size()));
}

}  // namespace vorlix
