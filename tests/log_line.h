// Reading the log's lines in tests, native and under Wine alike: a line is
// a timestamp "%d-%02d-%02d %02d:%02d:%02d:%03d" (the year of any width),
// then the routine, ": " and the message.
#pragma once

#include <cctype>
#include <string>

namespace testing_support {

// What follows the line's timestamp, or the whole line marked as having
// none, so that a comparison fails with the line in view.
inline std::string LogMessage(const std::string& line) {
  size_t at = 0;
  auto digits = [&](size_t count) {
    size_t start = at;
    while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])) &&
           (count == 0 || at - start < count)) {
      ++at;
    }
    return at > start && (count == 0 || at - start == count);
  };
  auto mark = [&](char c) { return at < line.size() && line[at++] == c; };
  bool stamped = digits(0) && mark('-') && digits(2) && mark('-') && digits(2) && mark(' ') &&
                 digits(2) && mark(':') && digits(2) && mark(':') && digits(2) && mark(':') &&
                 digits(3);
  return stamped ? line.substr(at) : "<no timestamp> " + line;
}

}  // namespace testing_support
