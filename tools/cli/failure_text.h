// A failure the platform handed back, worded as the library words it in
// its log ("<step> failed, <reason> (code N)"), so that what the tool says
// of a file reads the same as a reason the library logged for a call.
#pragma once

#include <string>

#include "../../platform/file_io.h"

namespace cli {

std::string DescribeFailure(const platform::FileFailure& failure);

}  // namespace cli
