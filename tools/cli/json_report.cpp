// `show --json`: what `show` prints, as one JSON object for scripts.
// Every text is written as ASCII, with \uXXXX for each UTF-16 unit beyond
// it, so that no console code page can change a name or a stored value.
#include <cstdio>
#include <memory>
#include <string>

#include "../../xml/xml.h"
#include "file_facts.h"
#include "file_report.h"
#include "fs_paths.h"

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
    case FileState::Missing: return "missing";
    case FileState::NotAFile: return "not-a-file";
    case FileState::CannotRead: return "cannot-read";
    default: return "does-not-load";
  }
}

// ", "size": N, "written": "..."" for a file whose facts can be read.
std::string StampFields(const std::filesystem::path& path) {
  const FileStamp stamp = StampOf(path);
  if (!stamp.known) return "";
  std::string fields = ", \"size\": " + std::to_string(stamp.size);
  if (!stamp.written.empty()) fields += ", \"written\": " + Quoted(stamp.written.c_str());
  return fields;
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

std::string SideFiles(const std::u16string& parameterFile) {
  std::string out;
  for (const SideFile& file : ListSideFiles(parameterFile)) {
    out += out.empty() ? "\n    " : ",\n    ";
    out += "{\"name\": " + Quoted(FromPath(file.path.filename())) + ", \"kind\": " +
           Quoted(file.kind) + ", \"description\": " + Quoted(file.description) +
           StampFields(file.path) + "}";
  }
  return out.empty() ? "[]" : "[" + out + "\n  ]";
}

}  // namespace

int ShowFileAsJson(const Places& places) {
  auto document = std::make_unique<XMLDocument>();
  const FileState state = LoadParameterFile(places.parameterFile, *document);
  const std::filesystem::path file = ToPath(places.parameterFile);
  std::printf("{\n  \"parameterFile\": {\"path\": %s, \"state\": \"%s\"%s},\n",
              Quoted(places.parameterFile).c_str(), StateName(state),
              state == FileState::Missing || state == FileState::NotAFile ? ""
                                                                          : StampFields(file).c_str());
  std::printf("  \"groups\": %s,\n", state == FileState::Loaded ? Groups(*document).c_str() : "[]");
  std::printf("  \"sideFiles\": %s\n}\n", SideFiles(places.parameterFile).c_str());
  return state == FileState::Loaded ? kOk : kNoFile;
}

}  // namespace cli
