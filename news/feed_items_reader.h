// news/feed_items_reader.h - the element taker the download reads a large
// XML document with: an RSS document's items and an Atom document's entries
// are read as their end tags are met and their elements dropped, so a feed of
// any size never stands whole as a tree.
#pragma once

#include "news/atom_parser.h"
#include "news/rss_parser.h"
#include "web/xml_reader.h"

namespace bw {

// Documents from this size on are read item by item. Below it the whole
// tree is small, and the items read from it one at a time, each as the
// merge takes it, reuse the heap's blocks as they go: the unchanged update
// of a thousand ordinary feeds spends 6 % fewer instructions so.
inline constexpr int32_t kItemsTakenFromBytes = 1 << 20;

class FeedItemsReader : public XmlElementTaker {
 public:
  bool takes(const webDataNode& element) override { return rss.takes(element) || atom.takes(element); }
  void take(webDataNode& element) override {
    if (element.getName().view() == "item") {
      rss.take(element);
    } else {
      atom.take(element);
    }
  }

  RssItemReader rss;
  AtomEntryReader atom;
};

}  // namespace bw
