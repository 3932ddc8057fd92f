// Where a file's own name starts in a path: after its last separator.
// Windows takes both slashes, POSIX only its own. The one rule for the
// library, its file tools and the command-line tool, in either kind of
// 16-bit text.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

template <typename Unit>
size_t NameStart(std::basic_string_view<Unit> path) {
#ifdef _WIN32
  constexpr Unit kSeparators[] = {Unit('\\'), Unit('/'), Unit(0)};
  const size_t separator = path.find_last_of(kSeparators);
#else
  const size_t separator = path.rfind(Unit('/'));
#endif
  return separator == std::basic_string_view<Unit>::npos ? 0 : separator + 1;
}

template <typename Unit>
size_t NameStart(const std::basic_string<Unit>& path) {
  return NameStart(std::basic_string_view<Unit>(path));
}

}  // namespace platform
