// svg_elements.h: a minimal reader of the SVG that vorlix-plot writes, for
// tests: every element with its attributes, and a check that tags nest.
#pragma once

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

}  // namespace vorlix::testing
