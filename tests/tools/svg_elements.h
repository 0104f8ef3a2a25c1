// svg_elements.h: a minimal reader of the SVG that vorlix-plot writes, for
// tests: every element with its attributes, a check that tags nest, and a
// check that the text is made of characters XML allows.
#pragma once

#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace vorlix::testing {

struct SvgElement {
  std::string name;
  std::map<std::string, std::string> attrs;
  std::string text;  // character data up to the next tag

  bool HasClass(const std::string& c) const {
    auto it = attrs.find("class");
    if (it == attrs.end()) return false;
    std::string padded = " " + it->second + " ";
    return padded.find(" " + c + " ") != std::string::npos;
  }
  double Num(const std::string& attr) const { return std::stod(attrs.at(attr)); }
};

/// Elements in document order; *nested is set false when a closing tag does
/// not match the open element or elements are left open.
inline std::vector<SvgElement> ReadSvg(const std::string& svg, bool* nested) {
  static const std::regex tag(R"(<(/?)([A-Za-z][\w:-]*)([^<>]*?)(/?)>([^<]*))");
  static const std::regex attr(R"(([\w:-]+)="([^"]*)\")");
  std::vector<SvgElement> out;
  std::vector<std::string> open;
  *nested = true;
  for (std::sregex_iterator it(svg.begin(), svg.end(), tag), end; it != end; ++it) {
    const std::smatch& m = *it;
    if (m[1] == "/") {
      if (open.empty() || open.back() != m[2]) *nested = false;
      if (!open.empty()) open.pop_back();
      continue;
    }
    SvgElement e;
    e.name = m[2];
    e.text = m[5];
    std::string attrs = m[3];
    for (std::sregex_iterator a(attrs.begin(), attrs.end(), attr), aend; a != aend; ++a) {
      e.attrs[(*a)[1]] = (*a)[2];
    }
    if (m[4] != "/") open.push_back(e.name);
    out.push_back(e);
  }
  if (!open.empty()) *nested = false;
  return out;
}

/// The elements that carry the class c.
inline std::vector<SvgElement> WithClass(const std::vector<SvgElement>& all, const std::string& c) {
  std::vector<SvgElement> out;
  for (const SvgElement& e : all) {
    if (e.HasClass(c)) out.push_back(e);
  }
  return out;
}

// Whether the bytes are well-formed UTF-8 of characters that XML 1.0
// allows (Char: tab, LF, CR, U+0020-U+D7FF, U+E000-U+FFFD, U+10000 up).
inline bool IsXmlText(const std::string& bytes, std::string* where) {
  for (size_t i = 0; i < bytes.size();) {
    unsigned char b = bytes[i];
    size_t n = b < 0x80                ? 1
               : b >= 0xC2 && b < 0xE0 ? 2
               : b >= 0xE0 && b < 0xF0 ? 3
               : b >= 0xF0 && b < 0xF5 ? 4
                                       : 0;
    uint32_t c = n == 1 ? b : b & (0xFF >> (n + 1));
    bool ok = n != 0 && i + n <= bytes.size();
    for (size_t k = 1; ok && k < n; ++k) {
      unsigned char t = bytes[i + k];
      ok = (t & 0xC0) == 0x80;
      c = (c << 6) | (t & 0x3F);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    ok = ok && c >= least[n] && c <= 0x10FFFF &&
         (c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
          (c >= 0xE000 && c <= 0xFFFD) || c >= 0x10000);
    if (!ok) {
      *where = "byte " + std::to_string(i) + ": " + bytes.substr(i > 20 ? i - 20 : 0, 40);
      return false;
    }
    i += n;
  }
  return true;
}

}  // namespace vorlix::testing
