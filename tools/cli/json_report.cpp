// `show --json`: what `show` prints, as one JSON object for scripts.
// Every text is written as ASCII, with \uXXXX for each UTF-16 unit beyond
// it, so that no console code page can change a name or a stored value.
#include <cstdio>
#include <memory>
#include <string>

#include "../../store/failure_log.h"
#include "../../xml/xml.h"
#include "console_text.h"
#include "file_facts.h"
#include "file_report.h"
#include "file_verdict.h"
#include "fs_paths.h"
#include "lock_look.h"
#include "side_file_list.h"

namespace cli {
namespace {

std::string Quoted(const std::u16string& text) {
  std::string out = "\"";
  for (char16_t unit : text) {
    if (unit == u'"' || unit == u'\\') {
      out += '\\';
      out += static_cast<char>(unit);
    } else if (unit >= 0x20 && unit < 0x7f) {
      out += static_cast<char>(unit);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(unit));
      out += escape;
    }
  }
  return out + "\"";
}

std::string Quoted(const char* ascii) {
  return Quoted(std::u16string(ascii, ascii + std::char_traits<char>::length(ascii)));
}

const char* StateName(FileState state) {
  switch (state) {
    case FileState::Loaded: return "loaded";
    case FileState::Empty: return "empty";
    case FileState::DoesNotLoad: return "does-not-load";
    case FileState::Missing: return "missing";
    case FileState::CannotRead: break;
  }
  return "cannot-read";
}

// ", "size": N, "written": "..."" for a file whose facts can be read.
std::string StampFields(const std::u16string& path) {
  const FileStamp stamp = StampOf(ToPath(path));
  if (!stamp.known) return "";
  std::string fields = ", \"size\": " + std::to_string(stamp.size);
  if (!stamp.written.empty()) fields += ", \"written\": " + Quoted(stamp.written.c_str());
  return fields;
}

// The verdict's own fields: why the file cannot be read, where its bytes
// came from when that was not the file, what those bytes are, and the
// file's size and time.
std::string VerdictFields(const Places& places, const FileVerdict& verdict) {
  std::string fields;
  if (verdict.state == FileState::CannotRead) {
    fields += ", \"failure\": " + Quoted(paramstore::FailureText(verdict.failure).c_str());
  }
  if (verdict.fromCompleteCopy) {
    fields += ", \"readFromCompleteCopy\": " + Quoted(ShownName(places.parameterFile, verdict.readFrom));
  }
  if (verdict.rawRead) {
    fields += ", \"encoding\": " + Quoted(verdict.raw.encoding) + ", \"bom\": " +
              Quoted(verdict.raw.bom) + ", \"lineEnds\": {\"crlf\": " +
              std::to_string(verdict.raw.crlf) + ", \"lf\": " + std::to_string(verdict.raw.lf) +
              ", \"cr\": " + std::to_string(verdict.raw.cr) + "}";
  }
  // The size and time of the file itself; a complete copy read in its
  // place has its own among the side files.
  return verdict.state == FileState::Missing ? fields : fields + StampFields(places.parameterFile);
}

// The row the library selects a group by, or null for a group it has no row for.
std::string RowOf(const char16_t* group) {
  const int32_t row = RowOfGroup(group);
  return row < 0 ? "null" : std::to_string(row);
}

std::string Groups(const XMLDocument& document) {
  std::string out;
  for (const XMLNode* group = document.firstChild; group; group = group->nextSibling) {
    if (group->type != XMLNodeType::Element) continue;
    out += out.empty() ? "\n    " : ",\n    ";
    out += "{\"name\": " + Quoted(group->name) + ", \"row\": " + RowOf(group->name) + ", \"keys\": [";
    bool first = true;
    for (const XMLNode* key = group->firstChild; key; key = key->nextSibling) {
      if (key->type != XMLNodeType::Element) continue;
      out += first ? "" : ", ";
      out += "{\"name\": " + Quoted(key->name) + ", \"value\": " + Quoted(key->value) + "}";
      first = false;
    }
    out += "]}";
  }
  return out.empty() ? "[]" : "[" + out + "\n  ]";
}

// For the lock: whether it is held right now ("none" cannot be: it is there).
std::string LockField(const Places& places, const SideFile& file) {
  if (file.kind != std::string("lock")) return "";
  return std::string(", \"lockNow\": \"") + LockStateName(LookAtLock(places.parameterFile).state) + "\"";
}

std::string SideFiles(const Places& places, const FileVerdict& verdict) {
  std::string out;
  for (const SideFile& file : ListSideFiles(places.parameterFile, verdict.foreignCopy)) {
    out += out.empty() ? "\n    " : ",\n    ";
    out += "{\"name\": " + Quoted(ShownName(places.parameterFile, file.path)) +
           ", \"kind\": " + Quoted(file.kind) + ", \"description\": " +
           Quoted(file.description) + StampFields(file.path) + LockField(places, file) + "}";
  }
  return out.empty() ? "[]" : "[" + out + "\n  ]";
}

}  // namespace

int ShowFileAsJson(const Places& places) {
  auto document = std::make_unique<XMLDocument>();
  const FileVerdict verdict = JudgeParameterFile(places.parameterFile, *document);
  Print(stdout, "{\n  \"parameterFile\": {\"path\": %s, \"state\": \"%s\"%s},\n",
              Quoted(places.parameterFile).c_str(), StateName(verdict.state),
              VerdictFields(places, verdict).c_str());
  Print(stdout, "  \"groups\": %s,\n",
              verdict.state == FileState::Loaded ? Groups(*document).c_str() : "[]");
  Print(stdout, "  \"sideFiles\": %s\n}\n", SideFiles(places, verdict).c_str());
  return StatusOf(verdict);
}

}  // namespace cli
