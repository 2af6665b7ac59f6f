#include "rss/feeddoc.h"

#include <pugixml.hpp>

namespace feeddoc {

namespace {

// The text of a node the way a DOM's Text gives it: its text and CDATA children joined.
std::string TextOf(const pugi::xml_node& node) {
  std::string s;
  for (const pugi::xml_node& c : node.children())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) s += c.value();
  return s;
}

}  // namespace

bool ParseFeed(const std::string& Bytes, std::vector<TFeedRow>& Rows, std::string& Error) {
  Rows.clear();
  pugi::xml_document doc;
  // The default options leave the document type alone: it is skipped, never read or fetched,
  // and entities it might declare are not expanded.
  const pugi::xml_parse_result res =
      doc.load_buffer(Bytes.data(), Bytes.size(), pugi::parse_default, pugi::encoding_auto);
  if (!res) {
    Error = std::string("The feed is not a valid XML document: ") + res.description();
    return false;
  }
  const pugi::xml_node channel = doc.document_element().first_child();
  pugi::xml_node item = channel.child("item");
  for (; item; item = item.next_sibling()) {
    if (item.type() != pugi::node_element) continue;
    TFeedRow row;
    row.Title = TextOf(item.child("title"));
    row.Link = TextOf(item.child("guid"));
    if (row.Link.empty()) row.Link = TextOf(item.child("link"));
    Rows.push_back(std::move(row));
  }
  return true;
}

std::string ItemKey(const TFeedRow& Row, const std::string& Field) {
  if (Field == "Link") return Row.Link;
  if (Field == "Title") return Row.Title;
  return {};
}

}  // namespace feeddoc
