// The tool's row and time arguments, read strictly: each kind of mistake
// gets its own message, since a support person reads it, not a program.
#pragma once

#include <cstdint>
#include <string>

#include "../../include/quelbrand.h"
#include "../../store/product_codes.h"

namespace cli {

// A row from 0 to 3. On failure `problem` says what is wrong.
bool ParseRow(const std::u16string& text, int32_t& row, std::string& problem);

// "now" (the local time) or a date and time of day, YYYY-MM-DD HH:MM:SS;
// one-digit fields are taken too, as the library stores them (2016-12-5 8:2:9).
bool ParseTime(const std::u16string& text, QuelbrandTime& time, std::string& problem);

}  // namespace cli
