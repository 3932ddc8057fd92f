// Loading: one read of the whole file, the encoding told by its first bytes,
// and the text parsed in place in the block the document then owns.
#include <cstring>
#include <new>

#include "../files/file_io.h"
#include "../platform/text.h"
#include "xml.h"
#include "xml_pool.h"

XMLDocument::XMLDocument() : XMLNode(XMLNodeType::Document, nullptr) {}

XMLDocument::~XMLDocument() {
  ClearChildren();
  ReleaseText();
}

// Called only once the children are let go: they point into both.
void XMLDocument::ReleaseText() {
  platform::ReleaseBlock(textBuffer);
  textBuffer = nullptr;
  delete pool;
  pool = nullptr;
}

void XMLDocument::TakeContentOf(XMLDocument& source) {
  if (&source == this) return;
  ClearChildren();
  ClearAttributes();
  ReleaseText();
  firstChild = source.firstChild;
  lastChild = source.lastChild;
  firstAttribute = source.firstAttribute;
  lastAttribute = source.lastAttribute;
  textBuffer = source.textBuffer;
  pool = source.pool;
  holdsHeap = holdsHeap || source.holdsHeap;
  for (XMLNode* child = firstChild; child; child = child->nextSibling) child->parent = this;
  source.firstChild = source.lastChild = nullptr;
  source.firstAttribute = source.lastAttribute = nullptr;
  source.holdsHeap = source.ownsName || source.ownsValue;
  source.textBuffer = nullptr;
  source.pool = nullptr;
  MarkChanged();
  source.MarkChanged();
  source.ForgetEncoding();
  TopLevelChanged();
  source.TopLevelChanged();
}

bool XMLDocument::LoadFile(const char16_t* path, const platform::OsServices& os) {
  try {
    platform::Folder folder;
    std::u16string name;
    platform::ScopedFile file(os);
    // A file that cannot be opened leaves the document as it was.
    if (platform::OpenFolderOf(os, path, folder, name).Failed() ||
        platform::OpenForReading(folder, name.c_str(), file)) {
      return false;
    }
    platform::RawBuffer raw;
    if (!platform::ReadOpenFile(file, raw, nullptr, true)) {
      uint32_t size = static_cast<uint32_t>(raw.size());
      if (ParseBlock(raw.Release(), size, true)) return true;
    }
  } catch (const std::bad_alloc&) {
    // Out of memory somewhere on the way: a failed load like any other.
  }
  ClearChildren();
  ReleaseText();
  return false;
}

bool XMLDocument::ParseBuffer(uint8_t* raw, uint32_t size) { return ParseBlock(raw, size, false); }

bool XMLDocument::ParseBlock(uint8_t* block, uint32_t size, bool roomInFront) {
  ClearChildren();
  ReleaseText();
  uint8_t* bytes = roomInFront ? block + size : block;
  if (size < 3) {
    platform::ReleaseBlock(block);
    return false;
  }
  const bool bigEndian = bytes[0] == 0xFE && bytes[1] == 0xFF;
  const bool littleEndian = bytes[0] == 0xFF && bytes[1] == 0xFE;
  if (roomInFront && (bigEndian || littleEndian)) {
    // UTF-16 needs no room: to the block's front, where the text must start.
    std::memmove(block, bytes, size);
    bytes = block;
  }
  char16_t* text = nullptr;
  uint32_t units = 0;
  if (bigEndian) {
    // Swapped into place from the block's first byte: each unit is read
    // before anything is written over it.
    units = (size - 2) / 2;
    textBuffer = reinterpret_cast<char16_t*>(block);
    for (uint32_t i = 0; i < units; ++i) {
      textBuffer[i] = static_cast<char16_t>((bytes[2 + 2 * i] << 8) | bytes[3 + 2 * i]);
    }
    text = textBuffer;
  } else if (littleEndian) {
    units = (size - 2) / 2;
    textBuffer = reinterpret_cast<char16_t*>(block);  // every block is aligned for units
    text = textBuffer + 1;
  } else {
    size_t skip = bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
    if (skip == 0 && DetectUTF8(bytes, size) == XMLEncoding::None) {
      platform::ReleaseBlock(block);
      return false;
    }
    // In place, the units are written from the block's start behind the
    // bytes they come from, which lie in its second half: one unit needs at
    // least one byte, so writing never overtakes reading.
    if (roomInFront) {
      textBuffer = reinterpret_cast<char16_t*>(block);
    } else if (size_t{size} <= SIZE_MAX / 2) {
      textBuffer = static_cast<char16_t*>(platform::TryAllocateBlock(size_t{size} * 2));
    }
    if (textBuffer) units = DecodeUTF8(bytes + skip, static_cast<uint32_t>(size - skip), textBuffer, size);
    if (!roomInFront) platform::ReleaseBlock(block);
    text = textBuffer;
  }
  // Out of memory says nothing of the file: the caller must be able to tell
  // it from a file that does not parse. The partial tree is whole as far as
  // it goes; the caller empties it.
  if (!text) throw std::bad_alloc();
  return ParseMarkup(this, text, units);
}
