// plot_xml_text_test.cc: bytes of a file name made into text that XML
// allows, hostile bytes first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/plot/xml_text.h"

namespace vorlix::plot {
namespace {

// In ill-formed UTF-8 each byte becomes its own U+FFFD: E2 82 before a "z" gives two. A
// well-formed character that is not allowed, such as C2 85, gives just one. C0 controls become
// U+2400 plus their value, so 1F shows as U+241F, while DEL is U+2421.
TEST(PlotXmlText, ReplacesWhatXmlCannotHold) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string shown;
  };
  const std::string fffd = "\uFFFD";
  const std::vector<Case> cases = {
      {"plain", "nets/a b.str", "nets/a b.str"},
      {"UTF-8 of 2, 3 and 4 bytes", "\u00e9\u20ac\U0001F600", "\u00e9\u20ac\U0001F600"},
      {"C0 controls and DEL", std::string("a\0b\x01\t\n\r\x1f\x7f", 9),
       "a\u2400b\u2401\u2409\u240a\u240d\u241f\u2421"},
      {"C1 control", "a\xC2\x85z", "a" + fffd + "z"},
      {"lone continuation byte", "a\x80z", "a" + fffd + "z"},
      {"cut 3-byte character", "\xE2\x82z", fffd + fffd + "z"},
      {"cut at the end", "a\xF0\x9F\x98", "a" + fffd + fffd + fffd},
      {"overlong slash", "\xC0\xAF", fffd + fffd},
      {"overlong 3 bytes", "\xE0\x80\xAF", fffd + fffd + fffd},
      {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"byte F5", "\xF5z", fffd + "z"},
      {"U+FFFE and U+FFFF", "\xEF\xBF\xBE\xEF\xBF\xBF", fffd + fffd},
      {"U+FFFD itself and U+10FFFF", "\xEF\xBF\xBD\xF4\x8F\xBF\xBF", "\uFFFD\U0010FFFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Printable(c.bytes), c.shown);
  }
}

// Control characters are replaced here too, and the apostrophe stays. Text already escaped is
// escaped again, so XmlText must be applied once only.
TEST(PlotXmlText, EscapesMarkup) {
  EXPECT_EQ(XmlText("a&b<c>\"d'\x01"), "a&amp;b&lt;c&gt;&quot;d'\u2401");
  EXPECT_EQ(XmlText("&amp;"), "&amp;amp;");
}

// The string holds characters of 1, 2, 3 and 4 bytes: 10 bytes, but a count of 4.
TEST(PlotXmlText, CountsCharacters) {
  EXPECT_EQ(CharacterCount(""), 0u);
  EXPECT_EQ(CharacterCount("a\u00e9\u20ac\U0001F600"), 4u);
}

}  // namespace
}  // namespace vorlix::plot
