// The text form of a tree as wide text: tab indentation, CR LF line ends,
// nothing escaped. Measured first, so that the text grows once.
#include <new>

#include "text_form_encodings.h"

namespace {

template <typename Put>
void Append(std::u16string& out, Put put) {
  const uint64_t units = textform::Measure<textform::NativeUTF16>(put) / 2;
  const size_t start = out.size();
  if (units > out.max_size() - start) throw std::bad_alloc();
  out.resize(start + static_cast<size_t>(units));
  textform::Write<textform::NativeUTF16>(put, reinterpret_cast<uint8_t*>(&out[start]));
}

}  // namespace

void XMLNode::Serialize(std::u16string& out, int32_t depth) const {
  Append(out, [&](auto& sink) { textform::Walk(*this, depth, sink); });
}

void XMLNode::SerializeChildren(std::u16string& out, int32_t depth) const {
  Append(out, [&](auto& sink) { textform::WalkChildren(*this, depth, sink); });
}

uint64_t XMLNode::SerializedLength(int32_t depth) const {
  return textform::Measure<textform::NativeUTF16>(
             [&](auto& sink) { textform::Walk(*this, depth, sink); }) /
         2;
}
