// news/rss_parser.h - RSS 0.91 to 0.94 and 2.0 documents (with the content
// and Dublin Core modules) into a stored feed and its items, through the
// shared merge stage.
//
// Invariants:
//   1. Texts are stored in UTF-8 with the document's escapes kept, except
//      links, image addresses and categories, which are decoded. The feed's
//      title, subtitle and rights are stored as display text. Links and
//      image addresses are resolved against xml:base and the address
//      (news/feed_links.h); an item without guid takes its id from its link
//      as written, as it always has.
//   2. Channel fields other than title and link are read only before the
//      channel's first item; items without child elements are skipped
//      everywhere.
//   3. Nothing is stored for a document without "rss", a channel or channel
//      children. A channel without link or xml:base is known by the address
//      the feed was fetched from.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "core/charset.h"
#include "core/str.h"
#include "database/soup_database.h"
#include "news/feed_store.h"
#include "news/news_objects.h"
#include "news/ui_seam.h"
#include "web/web_data.h"
#include "web/xml_reader.h"

namespace bw {

// Whether an "rss" element of this version has the structure this parser
// reads: 0.91 to 0.94, 2.0, or no version at all (read as 2.0).
bool isReadableRssVersion(const Str& version);

struct RssItemRead;

// The items of an RSS document read while cXML reads it (its element
// taker): each item is read as its end tag is met and its elements are
// dropped, so a document of any size never stands whole as a tree.
// parseRssFeed then takes them as it would read them from the tree. One
// reader serves one document.
class RssItemReader : public XmlElementTaker {
 public:
  RssItemReader();
  ~RssItemReader() override;
  RssItemReader(const RssItemReader&) = delete;
  RssItemReader& operator=(const RssItemReader&) = delete;
  bool takes(const webDataNode& element) override;
  void take(webDataNode& element) override;

 private:
  friend FeedParseResult parseRssFeed(cJournaledIndexedObjectSoupDatabase&, webDataRoot&, newsRoot&,
                                      const cEncoding*, Text, newsFeed*, feedProgressGui*, RssItemReader*);
  cEncodingUTF utf8_;
  std::optional<std::pair<Str, Str>> namespaces_;  // content and Dublin Core prefixes, once read
  std::vector<RssItemRead> items_;
};

// updateFeed: the stored feed to update, NIL when adding; gui may be NIL;
// taken: the reader the document was read with, which holds its items
// (NIL: they are read from the tree).
FeedParseResult parseRssFeed(cJournaledIndexedObjectSoupDatabase& soup, webDataRoot& document, newsRoot& root,
                             const cEncoding* charset, Text url, newsFeed* updateFeed, feedProgressGui* gui,
                             RssItemReader* taken = nullptr);

}  // namespace bw
