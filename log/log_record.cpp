// Making one record: routine, message and line end, then the timestamp.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "../files/file_io.h"
#include "../platform/text.h"
#include "log_file.h"

namespace {

// Room for one record's routine, message and line end, terminator included.
constexpr size_t kScratchBytes = 0x2c00;

// Formats the message into `out`; stops at the first wide unit that cannot
// be converted, dropping the rest of the format.
void FormatRecordMessage(std::string& out, platform::NarrowForm form, const char* format,
                         va_list arguments) {
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    char conversion = *++p;
    if (conversion == 'S') {
      const char16_t* wide = va_arg(arguments, const char16_t*);
      if (!platform::AppendNarrow(wide ? wide : u"(null)", form, out)) return;
    } else if (conversion == 's') {
      const char* narrow = va_arg(arguments, const char*);
      out += narrow ? narrow : "(null)";
    } else if (conversion == '%') {
      out += '%';
    } else {
      return;  // the library's own formats use nothing else
    }
  }
}

void FormatTimestamp(const platform::SystemTime& time, char (&out)[48]) {
  std::snprintf(out, sizeof out, "%d-%02d-%02d %02d:%02d:%02d:%03d", time.wYear, time.wMonth,
                time.wDay, time.wHour, time.wMinute, time.wSecond, time.wMilliseconds);
}

}  // namespace

void LogFile::Record(const char* routine, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  RecordList(routine, format, arguments);
  va_end(arguments);
}

void LogFile::RecordList(const char* routine, const char* format, va_list arguments) {
  // Logging never changes what a call answers: a record that cannot be made
  // is dropped.
  try {
    std::string scratch = routine;
    scratch += ": ";
    FormatRecordMessage(scratch, narrowForm, format, arguments);
    if (scratch.size() > kScratchBytes - 2) scratch.resize(kScratchBytes - 2);
    scratch += '\n';

    platform::SystemTime now{};
    os.localTime(&now);
    char timestamp[48];  // room for any field values, not just real dates
    FormatTimestamp(now, timestamp);

    Append(timestamp);
    Append(scratch.c_str());
    Flush();
  } catch (...) {
  }
  if (interleaveNote == Note::Due) {
    interleaveNote = Note::Said;
    Record(routine,
           "No flush token can be used beside the log; lines of other computers and of other "
           "users of this machine may interleave.");
  }
}
