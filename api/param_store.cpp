// First use, setting a time and finding a key.
#include "param_store.h"

#include "../platform/file_io.h"

#include "../log/log_file.h"

namespace paramstore {

const char16_t ProductCodes[kProductCount][kProductCodeUnits] = {u"QX", u"ZUL", u"KOV", u"YAN"};

XMLDocument* ParamDocument = nullptr;
std::u16string XMLFilePath;

namespace {

constexpr char16_t kFileName[] = u"Quelbrand.xml";
constexpr char16_t kBackupSuffix[] = u".bak";

// A file that was there at first use but could not be loaded. It is kept
// aside before the first save, so that a set never destroys the only copy
// of groups this process could not read.
bool unreadableFileWaiting = false;

bool ValidProduct(int32_t productIndex) {
  return productIndex >= 0 && productIndex < kProductCount;
}

// Keeps the unreadable file as "<file>.bak": its bytes copied, or the file
// itself moved where its bytes cannot be had. True when the save may go on.
bool KeepUnreadableFileAside() {
  if (!unreadableFileWaiting) return true;
  const platform::OsServices& os = platform::Os();
  const std::u16string backup = XMLFilePath + kBackupSuffix;
  bool kept = false;
  const platform::PathKind kind = os.pathKind(XMLFilePath.c_str());
  if (kind == platform::PathKind::Missing || kind == platform::PathKind::Directory) {
    kept = true;  // gone since first use: nothing left to keep
  } else {
    platform::RawBuffer bytes;
    if (platform::ReadWholeFile(XMLFilePath.c_str(), bytes) == platform::ReadResult::Ok) {
      kept = platform::ReplaceFileContents(backup.c_str(), bytes.data(), bytes.size());
    }
    if (!kept) kept = os.replace(XMLFilePath.c_str(), backup.c_str()) == platform::FileStatus::Ok;
    if (kept) LogRecord("SetTime", "Kept unreadable xml file as Quelbrand.xml.bak.");
  }
  if (kept) unreadableFileWaiting = false;
  return kept;
}

char16_t* AppendNumber(char16_t* out, unsigned value) {
  char16_t digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) *out++ = digits[--count];
  return out;
}

}  // namespace

void FormatTime(const platform::SystemTime& time, char16_t (&text)[50]) {
  const uint16_t fields[6] = {time.wYear, time.wMonth,  time.wDay,
                              time.wHour, time.wMinute, time.wSecond};
  const char16_t separators[6] = {u'-', u'-', u' ', u':', u':', 0};
  char16_t* out = text;
  for (int i = 0; i < 6; ++i) {
    out = AppendNumber(out, fields[i]);
    if (separators[i]) *out++ = separators[i];
  }
  *out = 0;
}

void OpenXMLFile() {
  if (ParamDocument) return;
  const platform::OsServices& os = platform::Os();
  // Without the library's own path there is no file to use: first use waits,
  // and nothing is written anywhere.
  std::u16string path;
  if (!os.libraryPath(path)) return;
  size_t separator = path.rfind(os.pathSeparator);
  if (separator != std::u16string::npos) path.resize(separator);
  path += os.pathSeparator;
  path += kFileName;

  LogRecord("OpenXMLFile", "Xml file path:%S", path.c_str());
  XMLFilePath = path;
  ParamDocument = new XMLDocument;
  // Until the load is known to have worked, whatever lies at the path counts
  // as a file to keep: no way out of here may let a later save destroy it.
  unreadableFileWaiting = true;
  if (ParamDocument->LoadFile(XMLFilePath.c_str())) {
    unreadableFileWaiting = false;
    return;
  }
  LogRecord("OpenXMLFile", "Can not open xml file.");
  unreadableFileWaiting = os.pathKind(XMLFilePath.c_str()) == platform::PathKind::Regular;
}

int32_t SetTime(int32_t productIndex, const char16_t* key, const platform::SystemTime* time) {
  if (!time || !key || !ValidProduct(productIndex)) return 1;
  try {
    OpenXMLFile();
    if (!ParamDocument) return 1;
    // Elements only: a comment that reads like the code or the key would
    // swallow the time, since a comment's children are never written.
    const char16_t* code = ProductCodes[productIndex];
    XMLNode* group = ParamDocument->FindChildElement(code);
    if (!group) group = ParamDocument->AddChild(XMLNodeType::Element, code);
    XMLNode* keyNode = group->FindChildElement(key);
    if (!keyNode) keyNode = group->AddChild(XMLNodeType::Element, key);

    char16_t text[50];
    FormatTime(*time, text);
    LogRecord("SetTime", "Set %S time %S.", key, text);
    keyNode->SetValue(text);
    // An element with children writes them instead of its value.
    keyNode->ClearChildren();

    if (KeepUnreadableFileAside() &&
        ParamDocument->SaveFile(XMLEncoding::UTF8BOM, XMLFilePath.c_str())) {
      return 0;
    }
    LogRecord("SetTime", "Save xml file failed.");
    return 1;
  } catch (...) {
    return 1;
  }
}

bool FindNode(int32_t productIndex, const char16_t* key) {
  if (!key || !ValidProduct(productIndex)) return false;
  try {
    OpenXMLFile();
    if (!ParamDocument) return false;
    XMLNode* group = ParamDocument->FindChildElement(ProductCodes[productIndex]);
    return group && group->FindChildElement(key);
  } catch (...) {
    return false;
  }
}

void ResetForTesting() {
  delete ParamDocument;
  ParamDocument = nullptr;
  XMLFilePath.clear();
  unreadableFileWaiting = false;
}

}  // namespace paramstore
