// xml_text.h: text from a report (a file name can hold any bytes) made fit
// for an SVG document that every XML parser takes.
#pragma once

#include <string>
#include <string_view>

namespace vorlix::plot {

/// The bytes as UTF-8 text of characters that XML allows and a viewer
/// shows: each byte that is not part of a UTF-8 character becomes U+FFFD,
/// as do U+FFFE, U+FFFF and the C1 controls U+0080 to U+009F; the C0
/// controls U+0000 to U+001F and DEL become their visible pictures U+2400
/// to U+241F and U+2421. Everything else, blanks too, stays as it is.
std::string Printable(std::string_view bytes);

/// Printable text with the characters of markup escaped (& < > "), for an
/// element's text or an attribute's value.
std::string XmlText(std::string_view bytes);

/// The number of characters of UTF-8 text.
std::size_t CharacterCount(std::string_view utf8);

}  // namespace vorlix::plot
