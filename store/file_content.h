// What the library makes of a parameter file's bytes: the one rule that the
// store and the tool both judge a file by.
#pragma once

#include "../files/file_io.h"
#include "../xml/xml.h"

namespace paramstore {

enum class ContentVerdict {
  Loads,        // a document with at least one element
  Empty,        // nothing but white space and declarations: an empty document
  DoesNotLoad,  // anything else (plain text, torn XML): kept aside before a save
};

// Loads `raw` (read with room in front, see platform::RawBuffer) into
// `document`, which it takes; Empty and DoesNotLoad leave `document` empty.
// A parse that keeps nothing of a file that holds more than a declaration
// failed as surely as one that stops at an error; a file that holds nothing
// at all is an empty document, whatever the parser says. Running out of
// memory says nothing of the content: std::bad_alloc then.
ContentVerdict LoadContent(platform::RawBuffer& raw, XMLDocument& document);

}  // namespace paramstore
