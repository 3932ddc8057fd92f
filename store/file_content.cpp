#include "file_content.h"

#include "file_view.h"

namespace paramstore {

ContentVerdict LoadContent(platform::RawBuffer& raw, XMLDocument& document) {
  // Judged before the parse, which decodes the bytes in place.
  const bool holdsNothing = HoldsNothing(raw.data(), raw.size());
  const uint32_t size = static_cast<uint32_t>(raw.size());
  const bool parsed = document.ParseBlock(raw.Release(), size, true);
  if (!holdsNothing && parsed && document.firstChild) return ContentVerdict::Loads;
  XMLDocument nothing;
  document.TakeContentOf(nothing);
  return holdsNothing ? ContentVerdict::Empty : ContentVerdict::DoesNotLoad;
}

}  // namespace paramstore
