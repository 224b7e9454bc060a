// news/rss_parser.cpp - parseRssFeed.
#include "news/rss_parser.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ascii_case.h"
#include "core/string_procs.h"
#include "news/feed_element_text.h"
#include "news/feed_links.h"
#include "news/feed_merge.h"
#include "news/html_text.h"
#include "news/news_config.h"
#include "news/news_orderings.h"
#include "news/rss_date.h"
#include "platform/time.h"

namespace bw {
namespace {

// The element's text in UTF-8: kept (escapes as written) or decoded; NIL
// without the element.
Str textOf(const webDataNode* node, const cEncoding& utf8, bool kept) {
  return node ? node->getText(&utf8, kept) : Str();
}

Str displayText(Str text) {
  if (text.isNil()) return text;
  return prepareTextForDisplay(std::move(text), kFormatDetect, false, true);
}

// A channel text stored as display text; HTML written into it unescaped is
// read as the markup it is. A CDATA section is stored as its escaped twin,
// so a name written either way is judged and shown alike (a section read as
// HTML would lose its line ends and a "<![CDATA[" written inside it).
Str channelDisplayText(webDataNode* node, const cEncoding& utf8) {
  FeedElementText t = feedElementText(node, utf8);
  if (t.markup) return prepareTextForDisplay(std::move(t.text), kFormatXHTML, false, true);
  if (!t.text.isNil() && t.text.view().find("<![CDATA[") != std::string_view::npos)
    t.text = Str(cdataSectionsEscaped(t.text.view()));
  return displayText(std::move(t.text));
}

// A text element of an item and its format: detect, or XHTML when the feed
// wrote its HTML unescaped.
Str itemText(webDataNode* node, const cEncoding& utf8, uint8_t& format) {
  FeedElementText t = feedElementText(node, utf8);
  format = t.markup ? kFormatXHTML : kFormatDetect;
  return std::move(t.text);
}

// An item's title and its format: XHTML when the feed wrote its HTML
// unescaped; else HTML only on the evidence titleLooksLikeHtml takes, and
// plain text otherwise (a title naming a tag keeps its words, escaped or in
// CDATA).
Str itemTitle(webDataNode* node, const cEncoding& utf8, uint8_t& format) {
  FeedElementText t = feedElementText(node, utf8);
  if (t.markup) {
    format = kFormatXHTML;
  } else {
    format = !t.text.isNil() && titleLooksLikeHtml(t.text) ? kFormatHTML : kFormatPlainText;
  }
  return std::move(t.text);
}

// The prefix the "rss" element declares for the namespace (its name
// compared ignoring case), or NIL.
Str namespacePrefix(webDataNode& rss, const cEncoding& utf8, std::string_view ns) {
  for (webAttributeText a = rss.getFirstAttribute(&utf8, true); a.name; a = rss.getNextAttribute(&utf8, true)) {
    std::string_view name = a.name->view();
    if (name.size() < 6 || name.substr(0, 6) != "xmlns:") continue;
    if (!a.value.isNil() && equalsNoCase(a.value.view(), ns)) return Str(name.substr(6));
  }
  return Str();
}

// The new feed from the channel, or NIL when no uniqueID can be made (no
// link, no xml:base and no address).
std::unique_ptr<newsFeed> readChannel(webDataNode& rss, webDataNode& channel, const cEncoding& utf8, Text url,
                                      Text base) {
  const webDataNode* firstItem = channel.findChild("item", nullptr, nullptr, nullptr);
  auto before = [&](const char* name) { return channel.findChild(name, nullptr, nullptr, firstItem); };
  auto feed = std::make_unique<newsFeed>();

  webDataNode* title = channel.findChild("title", nullptr, nullptr, nullptr);
  if (title) {
    feed->title = channelDisplayText(title, utf8);
    if (feed->title.empty()) feed->title = displayText(textOf(title, utf8, false));
  } else {
    feed->title = Str(kMissingText);
  }
  feed->url = copyString(url);
  // An empty link names nothing: feeds without one are known apart by
  // their addresses.
  const webDataNode* link = channel.findChild("link", nullptr, nullptr, nullptr);
  Str id = namesSomething(link, utf8) ? textOf(link, utf8, true) : Str();
  if (id.isNil()) id = channel.getAttribute("xml:base", &utf8, true);
  if (!id.isNil() && !id.empty()) {
    feed->uniqueID = concatStrings(id, ", ", feed->title);
  } else if (url.length() > 0) {
    // A channel without a link of its own is known by its address.
    feed->uniqueID = Str(url.view());
  } else {
    return nullptr;
  }
  const Str version = rss.getAttribute("version", &utf8, true);
  feed->type = concatStrings("RSS ", version.isNil() || version.empty() ? Str("2.0") : version);
  feed->docFormat = feedTypeToDocFormat(feed->type);
  feed->updatedText = textOf(before("lastBuildDate"), utf8, true);
  if (feed->updatedText.isNil()) feed->updatedText = textOf(before("pubDate"), utf8, true);
  if (const webDataNode* image = before("image")) {
    if (const webDataNode* address = image->findChild("url", nullptr, nullptr, nullptr)) {
      feed->imageURL = resolveFeedLink(textOf(address, utf8, false), *address, base, utf8);
    }
  }
  feed->language = textOf(before("language"), utf8, true);
  if (webDataNode* description = before("description")) feed->subtitle = channelDisplayText(description, utf8);
  if (webDataNode* copyright = before("copyright")) feed->rights = channelDisplayText(copyright, utf8);
  feed->generator = textOf(before("generator"), utf8, true);
  return feed;
}

// The children of an item that readItem reads, each the first of its name,
// found in one walk over the children rather than a walk per name.
struct ItemChildren {
  webDataNode *title = nullptr, *link = nullptr, *pubDate = nullptr, *date = nullptr, *author = nullptr,
              *creator = nullptr, *image = nullptr, *img = nullptr, *description = nullptr, *encoded = nullptr,
              *guid = nullptr;
};

// dublinCore and prefix name the namespaces of dc:date, dc:creator and
// content:encoded (NIL: no namespace), as findChild reads them.
ItemChildren itemChildren(webDataNode& node, const Str& prefix, const Str& dublinCore) {
  ItemChildren c;
  auto take = [](webDataNode*& slot, webDataNode* n) {
    if (!slot) slot = n;
  };
  for (webDataNode* n = node.getFirstChild(); n; n = n->getNext()) {
    const NodeText name = n->getName(), ns = n->getNamespace();
    if (name.isNil()) continue;
    const std::string_view v = name.view();
    auto in = [&](const Str& wanted) { return wanted.isNil() ? ns.isNil() : !ns.isNil() && ns.view() == wanted.view(); };
    if (ns.isNil()) {
      if (v == "title") take(c.title, n);
      else if (v == "link") take(c.link, n);
      else if (v == "pubDate") take(c.pubDate, n);
      else if (v == "author") take(c.author, n);
      else if (v == "image") take(c.image, n);
      else if (v == "img") take(c.img, n);
      else if (v == "description") take(c.description, n);
      else if (v == "guid") take(c.guid, n);
    }
    if (v == "date" && in(dublinCore)) take(c.date, n);
    if (v == "creator" && in(dublinCore)) take(c.creator, n);
    if (v == "encoded" && in(prefix)) take(c.encoded, n);
  }
  return c;
}

}  // namespace

// An item read from its element: all but what waits for the feed it
// joins (its feed and the reading of the clock every item shares) and
// for the address of the document (its link and image, kept as written
// with the xml:base attributes in force where they stand).
struct RssItemRead {
  ParsedItem parsed;
  // Whether its guid gives it its id: an empty or blank guid names
  // nothing, so such items are known as items without guid are, not as
  // one item.
  bool givesID = false;
  std::optional<std::vector<Str>> linkBases = std::nullopt, imageBases = std::nullopt;  // none: as it stands
};

namespace {

// Whether the item's guid gives it its id (RssItemRead::givesID).
bool itemGivesID(const webDataNode& node, const cEncoding& utf8) {
  return namesSomething(node.findChild("guid", nullptr, nullptr, nullptr), utf8);
}

// givesID: itemGivesID of the item, found before it is read.
RssItemRead readItem(webDataNode& node, bool givesID, const cEncoding& utf8, const Str& prefix,
                     const Str& dublinCore) {
  const ItemChildren child = itemChildren(node, prefix, dublinCore);
  RssItemRead read{{std::make_unique<newsItem>(), std::make_unique<newsItemBody>(), Str()}};
  ParsedItem& p = read.parsed;
  newsItem& item = *p.item;
  newsItemBody& body = *p.body;
  item.title = itemTitle(child.title, utf8, item.titleFormat);
  if (item.title.isNil()) item.title = Str(kMissingText);
  const webDataNode* linkNode = child.link;
  Str link = textOf(linkNode, utf8, false);
  item.link = link.isNil() ? Str("") : trimNewsWhiteSpace(std::move(link), true);
  webDataNode* guid = child.guid;
  read.givesID = givesID;
  if (givesID) item.uniqueID = textOf(guid, utf8, true);
  if (item.uniqueID.isNil()) {
    // The link as written and the title; items stored under the link alone
    // keep that id (FeedMerge::add).
    if (!item.link.empty()) {
      item.uniqueID = linkAndTitleKey(item.link, item.title, &p.earlierID);
    } else {
      item.uniqueID = copyString(item.title);
    }
  }
  // Where a link is read against the document's address, the xml:base
  // attributes in force where it stands are kept for it.
  auto basesOf = [&](const Str& written, const webDataNode& at) {
    return linkNeedsBase(written) ? xmlBasesAt(at, utf8) : std::vector<Str>();
  };
  if (linkNode) read.linkBases = basesOf(item.link, *linkNode);
  StrChain categories;
  for (webDataNode* c = node.findChild("category", nullptr, nullptr, nullptr); c;
       c = node.findChild("category", nullptr, c, nullptr)) {
    Str term = c->getText(&utf8, false);
    categories.push_back(term.isNil() ? Str("") : trimNewsWhiteSpace(std::move(term), true));
  }
  if (!categories.empty()) item.tags = joinStrings(categories, ",");
  const webDataRoot& document = *node.getRoot();
  body.encoding = copyString(document.infoEncodingName());
  body.statedEncoding = copyString(document.infoDeclaredEncodingName());
  // WordPress and many others give the date and the author only as
  // dc:date and dc:creator.
  body.publishedText = textOf(child.pubDate, utf8, true);
  if (body.publishedText.isNil()) body.publishedText = textOf(child.date, utf8, true);
  body.author = feedElementPlainText(child.author, utf8);
  if (body.author.isNil()) body.author = feedElementPlainText(child.creator, utf8);
  const webDataNode* image = child.image ? child.image : child.img;
  if (image) {
    body.imageURL = textOf(image, utf8, false);
    read.imageBases = basesOf(body.imageURL, *image);
  }
  body.summary = itemText(child.description, utf8, body.summaryFormat);
  body.content = itemText(child.encoded, utf8, body.contentFormat);
  item.published = item.updated = parseFeedDate(body.publishedText);

  const std::string_view id = item.uniqueID.view();
  if (item.link.empty() && guid) {
    // A permalink guid is the item's address, resolved like any link; an
    // absolute one is taken whatever isPermaLink says. (A link resolved
    // stays empty exactly when it was.)
    const Str permaLink = guid->getAttribute("isPermaLink", &utf8, false);
    if (!permaLink.isNil() && equalsNoCase(trimNewsWhiteSpace(copyString(permaLink), true).view(), "true")) {
      Str address = trimNewsWhiteSpace(textOf(guid, utf8, false), true);
      if (!address.empty()) {
        item.link = std::move(address);
        read.linkBases = basesOf(item.link, *guid);
      }
    }
  }
  if (item.link.empty() && (id.starts_with("http://") || id.starts_with("https://"))) {
    item.link = copyString(item.uniqueID);
    read.linkBases.reset();
  }
  if (id.starts_with(newsConfig::kPortGuidPrefix)) normaliseFeedURL(item.uniqueID);
  return read;
}

// The item of `read` in `feed`, its links read against base: every item
// of one document shares one reading of the clock (downloaded).
ParsedItem settledItem(RssItemRead& read, newsFeed& feed, bigTime downloaded, Text base) {
  ParsedItem p = std::move(read.parsed);
  p.item->feedIndex = feed.infoSoupIndex();
  p.item->setFeed(&feed);
  p.item->downloaded = downloaded;
  if (read.linkBases) p.item->link = resolveFeedLink(std::move(p.item->link), *read.linkBases, base);
  if (read.imageBases) p.body->imageURL = resolveFeedLink(std::move(p.body->imageURL), *read.imageBases, base);
  return p;
}

// The namespaces an item's children are read in (the prefixes "rss"
// declares for the content and Dublin Core modules).
struct ItemNamespaces {
  Str prefix, dublinCore;
};
ItemNamespaces itemNamespaces(webDataNode& rss, const cEncoding& utf8) {
  ItemNamespaces n{namespacePrefix(rss, utf8, newsConfig::kContentModuleNamespace),
                   namespacePrefix(rss, utf8, "http://purl.org/dc/elements/1.1/")};
  // Dublin Core, by the usual prefix where the feed forgets to declare it.
  if (n.dublinCore.isNil()) n.dublinCore = Str("dc");
  return n;
}

bool hasChildren(const webDataNode* node) { return node && node->getFirstChild(); }

}  // namespace

bool isReadableRssVersion(const Str& version) {
  if (version.isNil() || version.empty()) return true;
  for (std::string_view v : {"2.0", "0.91", "0.92", "0.93", "0.94"}) {
    if (version.view() == v) return true;
  }
  return false;
}

RssItemReader::RssItemReader() { utf8_.load("UTF-8"); }
RssItemReader::~RssItemReader() = default;

// The items of the first channel of the first top-level "rss", as
// parseRssFeed reads them.
bool RssItemReader::takes(const webDataNode& element) {
  auto plain = [](const webDataNode* n, std::string_view name) {
    return n && n->getNamespace().isNil() && n->getName().view() == name;
  };
  const webDataNode* channel = element.getParent();
  const webDataNode* rss = channel ? channel->getParent() : nullptr;
  const webDataNode* top = rss ? rss->getParent() : nullptr;
  return plain(&element, "item") && plain(channel, "channel") && plain(rss, "rss") && top && !top->getParent() &&
         top->findChild("rss", nullptr, nullptr, nullptr) == rss &&
         rss->findChild("channel", nullptr, nullptr, nullptr) == channel;
}

void RssItemReader::take(webDataNode& element) {
  if (!element.getFirstChild()) return;
  if (!namespaces_) {
    ItemNamespaces n = itemNamespaces(*element.getParent()->getParent(), utf8_);
    namespaces_.emplace(std::move(n.prefix), std::move(n.dublinCore));
  }
  items_.push_back(readItem(element, itemGivesID(element, utf8_), utf8_, namespaces_->first, namespaces_->second));
}

FeedParseResult parseRssFeed(cJournaledIndexedObjectSoupDatabase& soup, webDataRoot& document, newsRoot& root,
                             const cEncoding* charset, Text url, newsFeed* updateFeed, feedProgressGui* gui,
                             RssItemReader* taken) {
  webDataNode* rss = document.findNode("rss", nullptr, nullptr, nullptr);
  if (!rss) return {};
  cEncodingUTF utf8;
  utf8.load("UTF-8");
  setProgressText(gui, "Parsing feed");
  webDataNode* channel = rss->findChild("channel", nullptr, nullptr, nullptr);
  if (!hasChildren(channel)) return {};

  const Text base = documentAddress(document, url);
  std::unique_ptr<newsFeed> fresh = readChannel(*rss, *channel, utf8, url, base);
  if (!fresh) {
    reportNoUniqueID("RSS", url);
    return {nullptr, true};
  }
  const SettledFeed settled = settleParsedFeed(soup, root, std::move(fresh), updateFeed, charset);
  if (settled.refused) return {nullptr, true};
  newsFeed* feed = settled.feed;
  // The items: taken while the document was read, or read from the tree
  // one at a time as the merge takes them.
  const ItemNamespaces n = taken ? ItemNamespaces{} : itemNamespaces(*rss, utf8);
  const std::vector<webDataNode*> nodes = taken ? std::vector<webDataNode*>() : childrenWithChildren(*channel, "item");
  const size_t total = taken ? taken->items_.size() : nodes.size();
  std::vector<char> givesID(total);
  for (size_t i = 0; i < total; ++i) {
    givesID[i] = taken ? taken->items_[i].givesID : itemGivesID(*nodes[i], utf8);
  }
  auto readPart = [&](size_t i) {
    return taken ? std::move(taken->items_[i]) : readItem(*nodes[i], givesID[i], utf8, n.prefix, n.dublinCore);
  };
  const auto count = static_cast<int32_t>(total);
  FeedMergeSettings settings;
  settings.feedExisted = settled.existed;
  settings.generatorFlag =
      !feed->generator.isNil() && feed->generator.view().find(newsConfig::kGeneratorMarker) != std::string_view::npos;
  settings.duplicateOrder = gCompareNewsItem_PublishedDate;
  settings.gui = gui;
  settings.itemsWithoutID = std::find(givesID.begin(), givesID.end(), 0) != givesID.end();
  const bigTime downloaded = pTime::CurrentTime(0);
  FeedMerge merge(soup, *feed, count, settings);
  merge.addAll(
      givesID,
      [&](size_t i) {
        RssItemRead part = readPart(i);
        return settledItem(part, *feed, downloaded, base);
      },
      [&](size_t i) { showItemProgress(gui, static_cast<int32_t>(i) + 1, count); });
  return {feed, false};
}

}  // namespace bw
