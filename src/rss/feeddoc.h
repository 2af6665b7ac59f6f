// Feed documents: an RSS document's items read into rows. The parser never processes a DTD
// (no external fetch, no entity expansion). Whatever encoding the document declares
// (windows-1252, KOI8-R, ...), its texts come back as valid UTF-8: a byte or a character
// reference that names no character becomes U+FFFD.
#pragma once

#include <string>
#include <vector>

namespace feeddoc {

struct TFeedRow {
  std::string Title;
  std::string Link;  // the item's guid, or its link when the guid is empty
  bool operator==(const TFeedRow&) const = default;
};

// Reads the items of Bytes: the first element named "item" among the children of the document
// element's first child, and every element that follows it. False with Error when Bytes is no
// XML document; a document without items gives no rows.
bool ParseFeed(const std::string& Bytes, std::vector<TFeedRow>& Rows, std::string& Error);

// The key by which an item is recognised: its Link column ("Link") or its title ("Title");
// empty for any other compared field.
std::string ItemKey(const TFeedRow& Row, const std::string& Field);

}  // namespace feeddoc
