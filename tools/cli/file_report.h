// What the tool tells about a deployment without calling the library: where
// things lie, what the parameter file holds, and the copies beside it. Reads
// with the project's own XML library; writes nothing.
#pragma once

#include <cstdint>
#include <string>

#include "exit_status.h"

namespace cli {

// Each command below answers with a Status.
struct Places {
  std::u16string library;        // the library the tool uses
  std::u16string parameterFile;  // Quelbrand.xml beside it
  std::u16string log;            // Lumo.log beside this tool's executable
};
Places FindPlaces(const std::u16string& libraryPath);

int PrintPlaces(const Places& places);
// Every group, key and stored text, then the copies beside the file.
int ShowFile(const Places& places);
// The same as one JSON object for scripts: the file's path and state, its
// groups with their keys and texts, and the side files beside it.
int ShowFileAsJson(const Places& places);
// What `show` would answer for the file now, without printing anything.
int FileStatus(const Places& places);
// The stored text of one key, alone on its line.
int GetStoredText(const Places& places, int32_t row, const std::u16string& key);

}  // namespace cli
