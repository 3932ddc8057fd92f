// Saving: the bytes EncodeDocument makes, put in place of the old file in
// one step.
#include "../files/file_io.h"
#include "xml.h"

bool XMLDocument::SaveFile(XMLEncoding encoding, const char16_t* path,
                           const platform::OsServices& os) const {
  XMLBytes bytes;
  return EncodeDocument(*this, encoding, bytes) &&
         !platform::ReplaceFileContents(os, path, bytes.data, bytes.size);
}
