// news/feed_merge.cpp - the merge stage of the feed parsers.
#include "news/feed_merge.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <numeric>
#include <span>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "core/box.h"
#include "core/string_procs.h"
#include "news/feed_newest_item.h"
#include "news/list_loop.h"
#include "news/news_format.h"
#include "news/news_load.h"
#include "news/rss_date.h"
#include "news/short_links.h"
#include "platform/time.h"
#include "web/xml_reader.h"

namespace bw {
namespace {

bool isMissing(const Str& key) { return key.isNil() || key == std::string_view(kMissingText); }

// Gives back one use of a loaded object on every way out.
template <class T>
struct Loaded {
  cJournaledIndexedObjectSoupDatabase& db;
  T* object;
  ~Loaded() {
    if (object) db.unloadObject(object);
  }
  T* operator->() const { return object; }
};

}  // namespace

Str linkAndTitleKey(const Str& link, const Str& title, Str* earlierID) {
  Str key = copyString(link);
  normaliseFeedURL(key);
  if (title.isNil() || title == std::string_view(kMissingText)) return key;
  Str id = concatStrings(key, ", ", title);
  if (earlierID) *earlierID = std::move(key);
  return id;
}

namespace {

// Whether an XML text holds what reading it changes: an escape, a CDATA
// section or a CR.
bool holdsMarkup(std::string_view v) {
  return std::any_of(v.begin(), v.end(), [](char c) { return c == '&' || c == '<' || c == '\r'; });
}

constexpr uint64_t kDigestStart = 14695981039346656037ull;  // FNV-1a

uint64_t digestOn(uint64_t hash, std::string_view text) {
  for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return hash;
}

// "#" and the digest in 16 hex digits.
Str digestKey(uint64_t hash) {
  char key[24];
  std::snprintf(key, sizeof key, "#%016llx", static_cast<unsigned long long>(hash));
  return Str(key);
}

// newsItem::infoUpdatedElsePublishedDate(true).
bigTime updatedElsePublished(const newsItem& item) {
  return item.updated != kDateUnset ? item.updated : item.published;
}

bool sameDates(bigTime a, bigTime b) {
  const bigTime d = a - b;
  return d == 0 || d == 3600 || d == -3600;
}

// An item's link (as stated) and its title as shown, in one text: what
// matches a stored item whose id names nothing to an item of the document.
std::string linkAndTitleText(const Str& link, const std::string& shownTitle);

}  // namespace

Str textDigestKey(const Str& a, const Str& b) {
  uint64_t hash = kDigestStart;
  for (const Str* text : {&a, &b}) hash = digestOn(digestOn(hash, text->view()), "\xFF");
  return digestKey(hash);
}

Str crLfTextDigestKey(const Str& a, const Str& b) {
  auto hasLineEnd = [](const Str& text) { return text.view().find('\n') != std::string_view::npos; };
  if (!hasLineEnd(a) && !hasLineEnd(b)) return Str();
  auto crLf = [](const Str& text) {
    if (text.isNil()) return Str();
    std::string out;
    out.reserve(text.view().size() + text.view().size() / 16);
    for (const char c : text.view()) {
      if (c == '\n') out += '\r';
      out += c;
    }
    return Str(out);
  };
  return textDigestKey(crLf(a), crLf(b));
}

bigTime FeedTimeRange::note(const newsItem& item) {
  bigTime t;
  if (isValidDate(item.published)) {
    t = item.published;
  } else if (isValidDate(item.updated)) {
    t = item.updated;
  } else {
    return kDateUnset;
  }
  newest = std::max(newest, t);
  oldest = std::min(oldest, t);
  return t;
}

void settleFeedTimes(cJournaledIndexedObjectSoupDatabase& db, newsFeed& feed, bool added,
                     const FeedTimeRange& range, bigTime firstUnseen, bigTime downloadLength) {
  if (added) {
    feed.seenUpToTime = range.newest == kDateUnset ? pTime::CurrentTime(0) : range.oldest;
  } else if (feed.seenUpToTime == kDateUnset && firstUnseen != FeedTimeRange::kNoOldest) {
    feed.seenUpToTime = firstUnseen;
    feed.previousSeenUpToTime = kDateUnset;
  }
  feed.downloadLength = downloadLength;
  db.saveChangesToObject(&feed);
}

FeedMerge::FeedMerge(cJournaledIndexedObjectSoupDatabase& db, newsFeed& feed, int32_t itemCount,
                     const FeedMergeSettings& settings)
    : db_(db), feed_(feed), settings_(settings) {
  index_ = std::make_unique<cStringSpace>(true, cStringSpace::kCaseSensitive);
  if (const auto* xml = dynamic_cast<const cXML*>(feed.docFormat.get())) decoder_ = xml->infoDecoder();
  indexLimit_ = std::max<int64_t>(2 * int64_t{itemCount}, 100);
  if (settings.itemsWithoutID) storedRefs_.reserve(static_cast<size_t>(indexLimit_));
  walkIndexed([&](int32_t index, const newsItem& stored) {
    if (settings.itemsWithoutID) noteStored(stored);
    if (isMissing(stored.uniqueID)) return;
    if (settings.itemsWithoutID && namesNothing(stored.uniqueID)) {
      // Indexed under the key keyNameless finds it.
      const Str& link = stored.statedLink.isNil() ? stored.link : stored.statedLink;
      nameless_.push_back({index, storedRefs_.size() - 1, linkAndTitleText(link, shown(stored.title)),
                           updatedElsePublished(stored), titleDigest(stored.title), stored.infoIsDuplicate()});
      return;
    }
    if (!index_->get(stored.uniqueID).data) {
      index_->set(stored.uniqueID, new boxVALUE(index));
    } else {
      olderTwins_.note(stored.uniqueID.str(), index, updatedElsePublished(stored), titleDigest(stored.title));
    }
  });
  threshold_ = settings.feedExisted && feed.seenUpToTime == kDateUnset ? feed.newestItemTime : kDateUnset;
  transaction_ = db.beginTransaction();
}

void FeedMerge::noteStored(const newsItem& item) {
  const std::string_view id = item.uniqueID.view(), title = item.title.view();
  storedRefs_.push_back({storedTexts_.size(), id.size(), storedTexts_.size() + id.size(), title.size(),
                         updatedElsePublished(item), item.bodyIndex});
  storedTexts_.append(id).append(title);
}

template <class Visit>
void FeedMerge::walkIndexed(Visit visit) {
  int32_t next = feed_.itemList ? feed_.itemList->infoHeadIndex() : 0;
  // A damaged list would hide the items behind a loop or a stray link, to
  // be stored again as new: it is damage.
  ListLoop loop(next);
  for (int64_t n = 0; next != 0 && n < indexLimit_; ++n) {
    Loaded<newsItem> stored{db_, loadObject_newsItem2(db_, next, &feed_)};
    if (!stored.object) raiseLinkDamage("FeedMerge(); the item list names an index that holds no item");
    visit(next, *stored.object);
    next = stored->infoNextIndex();
    loop.stepTo(next, "FeedMerge(); the item list comes back to an item it went through");
  }
}

FeedMerge::~FeedMerge() {
  if (finished_) return;
  // The new items are the soup's; the list's uses go back.
  for (newsItem* item : newsItemsOf(newItems_)) db_.unloadObject(item);
}

namespace {

bool isTagBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Markup with each empty-element tag ("<x/>", "<x a='1' />") read as the
// element with its end tag ("<x></x>", "<x a='1'></x>"): markup stored
// before empty elements were written back as written held that form.
std::string withEndTags(std::string text) {
  if (text.find("/>") == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  size_t i = 0;
  while (i < text.size()) {
    const size_t open = text.find('<', i);
    const bool isTag = open != std::string::npos && open + 1 < text.size() &&
                       (std::isalpha(static_cast<unsigned char>(text[open + 1])) || text[open + 1] == '_');
    if (!isTag) {
      const size_t stop = open == std::string::npos ? text.size() : open + 1;
      out.append(text, i, stop - i);
      i = stop;
      continue;
    }
    size_t end = open + 1;
    for (char quote = 0; end < text.size() && (quote || text[end] != '>'); ++end) {
      if (quote ? text[end] == quote : text[end] == '"' || text[end] == '\'') quote = quote ? 0 : text[end];
    }
    if (end == text.size() || text[end - 1] != '/') {
      out.append(text, i, end - i);
      i = end;
      continue;
    }
    size_t last = end - 1;
    while (last > open + 1 && isTagBlank(text[last - 1])) --last;
    size_t nameEnd = open + 1;
    while (nameEnd < last && !isTagBlank(text[nameEnd]) && text[nameEnd] != '/') ++nameEnd;
    out.append(text, i, last - i);
    out += "></";
    out.append(text, open + 1, nameEnd - open - 1);
    out += '>';
    i = end + 1;
  }
  return out;
}

}  // namespace

bool FeedMerge::sameShown(const Str& a, const Str& b) const {
  if (a.isNil() || b.isNil()) return a.isNil() == b.isNil();
  if (a.view() == b.view()) return true;
  return decoder_ && withEndTags(shown(a)) == withEndTags(shown(b));
}

uint64_t FeedMerge::shownTextsDigest(const Str& summary, const Str& content) const {
  uint64_t hash = kDigestStart;
  for (const Str* text : {&summary, &content}) {
    if (!text->isNil()) hash = digestOn(hash, withEndTags(shown(*text)));
    hash = digestOn(hash, text->isNil() ? "\xFE" : "\xFF");
  }
  return hash;
}

uint64_t FeedMerge::titleDigest(const Str& title) const {
  if (title.isNil()) return 0;
  return digestOn(kDigestStart, decoder_ ? withEndTags(shown(title)) : std::string(title.view()));
}

std::string FeedMerge::shown(const Str& text) const {
  const std::string_view v = text.view();
  return decoder_ && holdsMarkup(v) ? xmlMarkupText(v, decoder_->entities()) : std::string(v);
}

namespace {

// A family's name: its runs of blanks one space, none at either end, so an
// indented title names the family its plain twin names.
std::string collapsedBlanks(std::string text) {
  size_t kept = 0;
  bool blank = false;  // a blank after kept text, written before the next byte
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      blank = kept > 0;
      continue;
    }
    if (blank) text[kept++] = ' ';
    blank = false;
    text[kept++] = c;
  }
  text.resize(kept);
  return text;
}

// Whether collapsedBlanks leaves the text as it is.
bool blanksCollapsed(std::string_view text) {
  if (!text.empty() && (text.front() == ' ' || text.back() == ' ')) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\t' || c == '\n' || c == '\r' || (c == ' ' && text[i + 1] == ' ')) return false;
  }
  return true;
}

}  // namespace

void FeedMerge::noteItemWithoutID(const newsItem& item, const newsItemBody& body) {
  Unnamed u{item.uniqueID.view(), {}, &body, 0, updatedElsePublished(item)};
  // Most ids are shown as written: only the others keep a text of their own.
  u.keyShown = !(decoder_ && holdsMarkup(u.key)) && blanksCollapsed(u.key);
  if (!u.keyShown) u.shownKey = collapsedBlanks(shown(item.uniqueID));
  unnamed_.push_back(std::move(u));
  if (!nameless_.empty()) unnamedLinkAndTitles_.push_back(linkAndTitleText(item.link, shown(item.title)));
}

namespace {

std::string linkAndTitleText(const Str& link, const std::string& shownTitle) {
  return std::string(link.view()) + '\0' + collapsedBlanks(shownTitle);
}

}  // namespace

bool FeedMerge::namesNothing(const Str& id) const {
  const std::string_view v = id.view();
  // Only an id that begins with a blank, an escape or a section can read
  // as none.
  if (!v.empty() && !isTagBlank(v.front()) && v.front() != '&' && v.front() != '<') return false;
  return idText(id).empty();
}

void FeedMerge::keyNameless() {
  if (nameless_.empty()) return;
  // The first item without id of each link and title; where keys of one
  // link and title differ by their dates (an Atom entry without a link),
  // the first of each date too, and a stored item takes the one of its date.
  struct First {
    size_t item;
    bool keysDiffer = false;
  };
  std::unordered_map<std::string_view, First> byLinkAndTitle;
  for (size_t n = 0; n < unnamedLinkAndTitles_.size(); ++n) {
    const auto [first, added] = byLinkAndTitle.try_emplace(unnamedLinkAndTitles_[n], First{n});
    if (!added && unnamed_[first->second.item].key != unnamed_[n].key) first->second.keysDiffer = true;
  }
  auto dated = [](std::string_view linkAndTitle, bigTime date) {
    return std::string(linkAndTitle) + '\0' + std::to_string(date);
  };
  std::unordered_map<std::string, size_t> byDate;
  for (size_t n = 0; n < unnamedLinkAndTitles_.size(); ++n) {
    if (byLinkAndTitle[unnamedLinkAndTitles_[n]].keysDiffer)
      byDate.try_emplace(dated(unnamedLinkAndTitles_[n], unnamed_[n].date), n);
  }
  for (const Nameless& s : nameless_) {
    const auto found = byLinkAndTitle.find(s.linkAndTitle);
    if (found == byLinkAndTitle.end()) continue;
    size_t item = found->second.item;
    for (const bigTime date : {s.date, s.date + 3600, s.date - 3600}) {
      if (!found->second.keysDiffer) break;
      const auto same = byDate.find(dated(s.linkAndTitle, date));
      if (same == byDate.end()) continue;
      item = same->second;
      break;
    }
    const std::string_view key = unnamed_[item].key;
    if (!index_->get(key).data) {
      index_->set(key, new boxVALUE(s.index));
    } else {
      olderTwins_.note(std::string(key), s.index, s.date, s.title);
    }
    if (s.position < storedRefs_.size()) {
      StoredRef& ref = storedRefs_[s.position];
      ref.id = storedTexts_.size();
      ref.idLength = key.size();
      storedTexts_.append(key);
    }
    if (s.chained) untieNamelessChain(s.index);
  }
  nameless_.clear();
  unnamedLinkAndTitles_.clear();
}

void FeedMerge::untieNamelessChain(int32_t index) {
  Loaded<newsItem> item{db_, loadObject_newsItem2(db_, index, &feed_)};
  // Untied already, with another member of its chain.
  if (!item.object || !item->infoIsDuplicate()) return;
  const DuplicateEnds ends = item->infoOldestDuplicateItemIndex(db_);
  auto member = [&](int32_t at) {
    newsItem* loaded = loadObject_newsItem2(db_, at, &feed_);
    if (!loaded) raiseLinkDamage("FeedMerge(); a duplicate chain names an index that holds no item");
    return Loaded<newsItem>{db_, loaded};
  };
  // A chain whose newest names something holds the versions this program
  // chained to the item since: it stays.
  if (!namesNothing(member(ends.newest)->uniqueID)) return;
  // Each link is read before it is cleared: a chain that comes back to a
  // member ends there.
  for (int32_t next = ends.newest; next != 0;) {
    Loaded<newsItem> m = member(next);
    next = m->olderDuplicateItemIndex;
    m->olderDuplicateItemIndex = m->newestDuplicateItemIndex = 0;
    db_.saveChangesToObject(m.object);
  }
}

namespace {

// The id without the ", #" and 16 hex digits that tell apart the items of
// one link and title.
std::string_view withoutDigest(std::string_view id) {
  constexpr size_t kSuffix = 2 + 1 + 16;
  if (id.size() <= kSuffix || id.substr(id.size() - kSuffix, 3) != ", #") return id;
  const std::string_view hex = id.substr(id.size() - 16);
  const bool isHex = std::all_of(hex.begin(), hex.end(),
                                 [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  return isHex ? id.substr(0, id.size() - kSuffix) : id;
}

// Texts and a date of an item of one family.
struct Version {
  uint64_t texts;
  bigTime date;
};

// What pairVersions answers for a document's version it pairs with none.
constexpr size_t kUnpaired = SIZE_MAX;
constexpr size_t kRepeatsEarlier = SIZE_MAX - 1;  // an earlier one of the document has its texts and date

// Pairs the document's versions of one texts (doc: their places in the
// document, by date and place) with the stored ones of those texts (stored:
// their places in the list, by date and place): the same date first, then a
// date a clock change away (so an item an hour from its neighbour's stored
// twin does not take it), each taking the first free stored version in list
// order, the document's in document order. One left that repeats an earlier
// one of the document (its date) is kRepeatsEarlier. Then by the texts
// alone, but for one whose date no stored item of the family has
// (storedHasDate) while others of the family share its texts: it is new (a
// window of like items sliding by a day; the stored one that left the
// document is another item). The others left pair in their orders, unless
// two neighbours of either side differ by more than a clock change: then
// only the dates tell them apart, and none pairs. Served again, a document
// pairs as it did: its new items by their dates, the rest as before.
template <class StoredHasDate>
void pairOneTexts(std::span<const Version> docVersions, std::span<const Version> storedVersions,
                  std::span<const size_t> doc, std::span<const size_t> stored, StoredHasDate storedHasDate,
                  std::vector<size_t>& pairedWith) {
  // The stored versions of one date, first free one at next.
  struct Run {
    bigTime date;
    size_t next, end;
  };
  std::vector<Run> runs;
  for (size_t i = 0, j = 0; i < stored.size(); i = j) {
    for (j = i + 1; j < stored.size() && storedVersions[stored[j]].date == storedVersions[stored[i]].date;)
      ++j;
    runs.push_back({storedVersions[stored[i]].date, i, j});
  }
  auto runOf = [&](bigTime date) -> Run* {
    const auto at =
        std::lower_bound(runs.begin(), runs.end(), date, [](const Run& r, bigTime d) { return r.date < d; });
    return at != runs.end() && at->date == date ? &*at : nullptr;
  };
  for (size_t i = 0, j = 0; i < doc.size(); i = j) {
    const bigTime date = docVersions[doc[i]].date;
    for (j = i + 1; j < doc.size() && docVersions[doc[j]].date == date;) ++j;
    if (Run* run = runOf(date)) {
      for (size_t k = i; k < j && run->next < run->end; ++k) pairedWith[doc[k]] = stored[run->next++];
    }
  }
  std::vector<size_t> left;  // the document's unpaired, in document order
  for (const size_t m : doc) {
    if (pairedWith[m] == kUnpaired) left.push_back(m);
  }
  std::sort(left.begin(), left.end());
  // An unpaired one of a date has no free stored version of that date: an
  // hour before or after it, the earlier in list order.
  for (const size_t m : left) {
    Run* take = nullptr;
    for (Run* run : {runOf(docVersions[m].date - 3600), runOf(docVersions[m].date + 3600)}) {
      if (run && run->next < run->end && (!take || stored[run->next] < stored[take->next])) take = run;
    }
    if (take) pairedWith[m] = stored[take->next++];
  }
  // One that repeats an earlier one of the document (texts and date) is
  // that one: it pairs no further.
  for (size_t k = 1; k < doc.size(); ++k) {
    if (pairedWith[doc[k]] == kUnpaired && docVersions[doc[k - 1]].date == docVersions[doc[k]].date)
      pairedWith[doc[k]] = kRepeatsEarlier;
  }
  const bool shared = doc.size() > 1 || stored.size() > 1;
  std::erase_if(left, [&](size_t m) {
    return pairedWith[m] != kUnpaired || (shared && !storedHasDate(docVersions[m].date));
  });
  std::vector<size_t> unclaimed;  // the stored unpaired, in list order
  for (const Run& run : runs)
    unclaimed.insert(unclaimed.end(), stored.begin() + run.next, stored.begin() + run.end);
  std::sort(unclaimed.begin(), unclaimed.end());
  auto chained = [](std::span<const size_t> list, std::span<const Version> versions) {
    for (size_t i = 1; i < list.size(); ++i) {
      if (!sameDates(versions[list[i - 1]].date, versions[list[i]].date)) return false;
    }
    return true;
  };
  if (!chained(left, docVersions) || !chained(unclaimed, storedVersions)) return;
  for (size_t i = 0; i < left.size() && i < unclaimed.size(); ++i) pairedWith[left[i]] = unclaimed[i];
}

// Pairs the versions of one family's items (in document order) with those
// of its stored items (in list order), each texts on its own (pairOneTexts):
// for each of the document's, the list position of its stored version,
// else kRepeatsEarlier or kUnpaired.
std::vector<size_t> pairVersions(std::span<const Version> doc, std::span<const Version> stored) {
  // Each side's positions by texts, date and place: one texts is a run.
  auto byVersion = [](std::span<const Version> list) {
    std::vector<size_t> order(list.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return std::tie(list[a].texts, list[a].date, a) < std::tie(list[b].texts, list[b].date, b);
    });
    return order;
  };
  const std::vector<size_t> docOrder = byVersion(doc), storedOrder = byVersion(stored);
  std::vector<bigTime> storedDates(stored.size());
  std::transform(stored.begin(), stored.end(), storedDates.begin(), [](const Version& v) { return v.date; });
  std::sort(storedDates.begin(), storedDates.end());
  auto storedHasDate = [&](bigTime date) {
    return std::binary_search(storedDates.begin(), storedDates.end(), date);
  };
  std::vector<size_t> pairedWith(doc.size(), kUnpaired);
  for (size_t i = 0, j = 0, s = 0; i < doc.size(); i = j) {
    const uint64_t texts = doc[docOrder[i]].texts;
    for (j = i + 1; j < doc.size() && doc[docOrder[j]].texts == texts;) ++j;
    while (s < stored.size() && stored[storedOrder[s]].texts < texts) ++s;
    size_t t = s;
    while (t < stored.size() && stored[storedOrder[t]].texts == texts) ++t;
    pairOneTexts(doc, stored, std::span(docOrder).subspan(i, j - i), std::span(storedOrder).subspan(s, t - s),
                 storedHasDate, pairedWith);
    s = t;
  }
  return pairedWith;
}

}  // namespace

// The items without ids of one family (the id their link and title give,
// read as shown) are matched to the stored items of that family, whatever
// ids they were given, by their texts and dates (pairVersions). Of the
// rest, one alone in its family, stored or not, keeps the id it was given
// (an edit of it is a new version); one that repeats an earlier item of the
// document (texts and date) is dropped; any other is new with an id of its
// own, made from its texts (and its date, if another has its texts). A
// family's items and stored items are sorted once by their texts, so one
// family of many items costs what as many families of one do.
void FeedMerge::planUnnamed() {
  const size_t count = unnamed_.size();
  plan_.resize(count);
  // The items in the order of their families' names, document order within
  // one: a family is a run of them, known by where it starts. Names and keys
  // are views of unnamed_, which stays as it is meanwhile.
  auto byName = [&](size_t a, size_t b) { return unnamed_[a].family() < unnamed_[b].family(); };
  auto byKey = [&](size_t a, size_t b) { return unnamed_[a].key < unnamed_[b].key; };
  std::vector<size_t> order(count), byKeys(count), familyOf(count);
  std::iota(order.begin(), order.end(), size_t{0});
  std::iota(byKeys.begin(), byKeys.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), byName);
  std::stable_sort(byKeys.begin(), byKeys.end(), byKey);
  for (size_t k = 0, start = 0; k < count; ++k) {
    if (k > 0 && byName(order[k - 1], order[k])) start = k;
    familyOf[order[k]] = start;
  }
  // The family named so, else count.
  auto familyNamed = [&](std::string_view name) {
    const auto at = std::partition_point(order.begin(), order.end(),
                                         [&](size_t e) { return unnamed_[e].family() < name; });
    return at != order.end() && unnamed_[*at].family() == name ? familyOf[*at] : count;
  };
  struct Stored {
    std::string_view id;  // in storedTexts_
    int32_t bodyIndex;
    bigTime date;
    size_t family = 0;
  };
  std::vector<Stored> stored;  // by family, in list order within one
  // "Wrong about news updates": no item is taken for a stored one.
  if (!feed_.notUpdates) {
    // Read by the constructor when the settings said so, else here.
    if (!settings_.itemsWithoutID) {
      walkIndexed([&](int32_t, const newsItem& item) { noteStored(item); });
    }
    stored.reserve(storedRefs_.size());
    for (const StoredRef& item : storedRefs_) {
      const std::string_view id(storedTexts_.data() + item.id, item.idLength);
      const auto keyed =
          std::partition_point(byKeys.begin(), byKeys.end(), [&](size_t e) { return unnamed_[e].key < id; });
      size_t family = keyed != byKeys.end() && unnamed_[*keyed].key == id ? familyOf[*keyed] : count;
      if (family == count) {
        // Stored under the id of the link alone, the title was not in it.
        const std::string shownID = shown(Str(withoutDigest(id)));
        family = familyNamed(collapsedBlanks(shownID));
        const Str title(std::string_view(storedTexts_.data() + item.title, item.titleLength));
        if (family == count) family = familyNamed(collapsedBlanks(shownID + ", " + shown(title)));
        if (family == count) continue;
      }
      stored.push_back({id, item.bodyIndex, item.date, family});
    }
    std::stable_sort(stored.begin(), stored.end(),
                     [](const Stored& a, const Stored& b) { return a.family < b.family; });
  }
  std::unordered_set<std::string> taken;  // ids this download has given
  auto isFree = [&](const Str& id) { return !index_->get(id).data && !taken.contains(id.str()); };
  std::vector<Version> docVersions, storedVersions;
  for (size_t family = 0, end = 0, storedAt = 0; family < count; family = end) {
    for (end = family + 1; end < count && familyOf[order[end]] == family;) ++end;
    const std::span<const size_t> members(order.data() + family, end - family);
    while (storedAt < stored.size() && stored[storedAt].family < family) ++storedAt;
    size_t storedEnd = storedAt;
    while (storedEnd < stored.size() && stored[storedEnd].family == family) ++storedEnd;
    const std::span<const Stored> candidates(stored.data() + storedAt, storedEnd - storedAt);
    storedAt = storedEnd;
    const bool alone = members.size() == 1 && candidates.size() <= 1;
    // One alone whose stored item, if any, has its id takes the usual test
    // whatever its texts: only the other families read them.
    if (alone && (candidates.empty() || candidates[0].id == unnamed_[members[0]].key)) continue;
    docVersions.clear();
    for (const size_t e : members) {
      unnamed_[e].texts = shownTextsDigest(unnamed_[e].body->summary, unnamed_[e].body->content);
      docVersions.push_back({unnamed_[e].texts, unnamed_[e].date});
    }
    storedVersions.clear();
    for (const Stored& s : candidates) {
      Loaded<newsItemBody> body{db_, loadObject_newsItemBody(db_, s.bodyIndex)};
      const Str nil;
      storedVersions.push_back(
          {body.object ? shownTextsDigest(body->summary, body->content) : shownTextsDigest(nil, nil),
           s.date});
    }
    const std::vector<size_t> pairedWith = pairVersions(docVersions, storedVersions);
    for (size_t m = 0; m < members.size(); ++m) {
      if (pairedWith[m] >= candidates.size()) continue;
      const std::string_view id = candidates[pairedWith[m]].id;
      taken.emplace(id);
      // One alone that matches the stored item of its own id takes the
      // usual test, in which an undated stored item gives way.
      if (!(alone && id == unnamed_[members[m]].key)) plan_[members[m]].kind = Planned::kRepeat;
    }
    if (alone) continue;
    for (size_t m = 0; m < members.size(); ++m) {
      if (pairedWith[m] < candidates.size()) continue;
      const Unnamed& u = unnamed_[members[m]];
      Planned& p = plan_[members[m]];
      if (pairedWith[m] == kRepeatsEarlier) {
        p.kind = Planned::kRepeat;
        continue;
      }
      p.kind = Planned::kOwnID;
      p.id = concatStrings(u.key, ", ", digestKey(u.texts));
      const uint64_t dated = digestOn(u.texts, std::to_string(u.date));
      for (int n = 1; !isFree(p.id); ++n) {
        p.id = concatStrings(u.key, ", ", digestKey(n == 1 ? dated : digestOn(dated, std::to_string(n))));
      }
      taken.insert(p.id.str());
    }
  }
  for (Unnamed& u : unnamed_) u.body = nullptr;  // added from here on
  storedRefs_.clear();
  storedTexts_.clear();
}

bool FeedMerge::storedTitleIs(int32_t storedIndex, const Str& title) {
  Loaded<newsItem> stored{db_, loadObject_newsItem2(db_, storedIndex, &feed_)};
  return stored.object && stored->title == title;
}

void FeedMerge::adoptEarlierID(newsItem& item, const Str& earlierID) {
  if (isMissing(item.uniqueID) || isMissing(earlierID) || index_->get(item.uniqueID).data) return;
  StringSpaceEntry found = index_->get(earlierID);
  if (!found.data) return;
  bool same = storedTitleIs(static_cast<boxVALUE*>(found.data)->value, item.title);
  if (!same) {
    for (const int32_t twin : olderTwins_.all(earlierID.str())) {
      if ((same = storedTitleIs(twin, item.title))) break;
    }
  }
  if (same) item.uniqueID = copyString(earlierID);
}

std::string FeedMerge::idText(const Str& id) const { return std::string(trimmedBlanks(shown(id))); }

bool FeedMerge::adoptIdWrittenOtherwise(newsItem& item) {
  if (!decoder_) return false;
  const std::string text = idText(item.uniqueID);
  // An id written plainly is its own text; one that holds "&" or "<" as
  // text can only have been written otherwise.
  if (text != item.uniqueID.view() && !holdsMarkup(text) && index_->get(Text(text)).data) {
    item.uniqueID = Str(text);
    return true;
  }
  if (!idsByTextMade_) {
    for (bool on = index_->gotoFirst(); on; on = index_->gotoNext()) {
      const Str& id = *index_->infoCurrent().key;
      std::string written = idText(id);
      if (written != id.view()) idsByText_.try_emplace(std::move(written), copyString(id));
    }
    idsByTextMade_ = true;
  }
  const auto found = idsByText_.find(text);
  if (found == idsByText_.end()) return false;
  item.uniqueID = copyString(found->second);
  return true;
}

void FeedMerge::Twins::note(const std::string& id, int32_t index, bigTime date, uint64_t title) {
  Family& family = families_[id];
  family.byDate.emplace(std::pair(date, title), family.twins.size());
  family.twins.push_back({index, date, title});
}

std::vector<int32_t> FeedMerge::Twins::all(const std::string& id) const {
  std::vector<int32_t> indices;
  const auto found = families_.find(id);
  if (found == families_.end()) return indices;
  for (const Twin& twin : found->second.twins) indices.push_back(twin.index);
  return indices;
}

size_t FeedMerge::Twins::count(const std::string& id) const {
  const auto found = families_.find(id);
  return found == families_.end() ? 0 : found->second.twins.size();
}

template <class Ask>
bool FeedMerge::Twins::anyAgreeing(const std::string& id, bigTime date, uint64_t title, Ask ask) {
  const auto found = families_.find(id);
  if (found == families_.end()) return false;
  Family& family = found->second;
  // The dates compare() lets agree: the same, or moved by a clock change;
  // and its title, which compare() asks first.
  std::vector<size_t> places;
  for (const bigTime agreeing : {date, date + 3600, date - 3600}) {
    const auto [from, to] = family.byDate.equal_range(std::pair(agreeing, title));
    for (auto at = from; at != to; ++at) places.push_back(at->second);
  }
  std::sort(places.begin(), places.end());
  for (const size_t place : places) {
    if (!ask(family.twins[place].index)) continue;
    Twin& twin = family.twins[place];
    // Only an undated item found a repeat of a dated one takes its dates.
    if (!isValidDate(twin.date) && isValidDate(date)) {
      const auto [from, to] = family.byDate.equal_range(std::pair(twin.date, twin.title));
      for (auto at = from; at != to; ++at) {
        if (at->second != place) continue;
        family.byDate.erase(at);
        break;
      }
      twin.date = date;
      family.byDate.emplace(std::pair(date, twin.title), place);
    }
    return true;
  }
  return false;
}

bool FeedMerge::isRepeat(newsItem& item, newsItemBody& body, bool idGiven, bool& storedGaveWay) {
  storedGaveWay = false;
  if (feed_.notUpdates || isMissing(item.uniqueID)) return false;
  StringSpaceEntry found = index_->get(item.uniqueID);
  if (!found.data && idGiven && adoptIdWrittenOtherwise(item)) found = index_->get(item.uniqueID);
  if (!found.data) return false;
  const Verdict verdict = compare(item, body, static_cast<boxVALUE*>(found.data)->value, true);
  storedGaveWay = verdict == Verdict::kStoredGaveWay;
  if (verdict != Verdict::kNew) return verdict == Verdict::kRepeat;
  // A feed that gives one id to several items: the item may repeat an
  // older stored item of its id rather than the newest. Only one whose date
  // agrees is asked, so an item edited back to an older version with a new
  // date is still a new version.
  return olderTwins_.anyAgreeing(item.uniqueID.str(), updatedElsePublished(item), titleDigest(item.title),
                                 [&](int32_t twin) {
    return compare(item, body, twin, false) == Verdict::kRepeat;
  });
}

bool FeedMerge::repeatsNewItem(newsItem& item, newsItemBody& body) {
  if (feed_.notUpdates || isMissing(item.uniqueID)) return false;
  return newByID_.anyAgreeing(item.uniqueID.str(), updatedElsePublished(item), titleDigest(item.title),
                              [&](int32_t index) {
    return compare(item, body, index, false) == Verdict::kRepeat;
  });
}

FeedMerge::Verdict FeedMerge::compare(newsItem& item, newsItemBody& body, int32_t storedIndex, bool newest) {
  Loaded<newsItem> stored{db_, loadObject_newsItem2(db_, storedIndex, &feed_)};
  if (!stored.object) return Verdict::kNew;
  const bigTime storedDate = stored->infoUpdatedElsePublishedDate(true);
  const bigTime itemDate = item.infoUpdatedElsePublishedDate(true);
  const bigTime d = storedDate - itemDate;
  const bool sameDate = d == 0 || d == 3600 || d == -3600;
  if (!newest && !sameDate) return Verdict::kNew;
  // An item whose date agrees (or moved by a clock change) is the same item
  // while its title and texts are; its link may change. An item cut short
  // by a broken download is mended by the whole one.
  const bool byDate = sameDate && !settings_.generatorFlag;
  if (!(sameShown(stored->title, item.title) && (byDate || stored->link == item.link))) return Verdict::kNew;
  Loaded<newsItemBody> storedBody{db_, loadObject_newsItemBody(db_, stored->bodyIndex)};
  const Str nil;
  const Str& summary = storedBody.object ? storedBody->summary : nil;
  const Str& content = storedBody.object ? storedBody->content : nil;
  if (!sameShown(summary, body.summary) || !sameShown(content, body.content)) return Verdict::kNew;
  if (!isValidDate(storedDate) && isValidDate(itemDate)) {
    if (storedBody.object && !(storedBody->publishedText.isNil() && storedBody->updatedText.isNil()) &&
        storedBody->publishedText == body.publishedText && storedBody->updatedText == body.updatedText) {
      // Its dates written as before, read now (an earlier version refused
      // a date in CDATA): the stored item is this one, dated.
      stored->published = item.published;
      stored->updated = item.updated;
      db_.saveChangesToObject(stored.object);
      return Verdict::kRepeat;
    }
    if (!newest || stored->infoIsDuplicate()) return Verdict::kNew;
    index_->remove(item.uniqueID);
    newsItem* gone = stored.object;
    newsItemBody* goneBody = storedBody.object;
    stored.object = nullptr;  // the destroy gives both uses back
    storedBody.object = nullptr;
    destroyNewsItem(db_, gone, goneBody, false);
    return Verdict::kStoredGaveWay;
  }
  return Verdict::kRepeat;
}

bool FeedMerge::add(std::unique_ptr<newsItem> item, std::unique_ptr<newsItemBody> body, const Str& earlierID,
                    bool madeID) {
  Planned planned;
  if (madeID && nextUnnamed_ < unnamed_.size()) {
    if (plan_.empty()) {
      keyNameless();
      planUnnamed();
    }
    planned = std::move(plan_[nextUnnamed_++]);
  }
  if (planned.kind == Planned::kRepeat) {
    noteDates(*item, false);
    return false;
  }
  if (planned.kind == Planned::kOwnID) item->uniqueID = std::move(planned.id);
  if (planned.kind == Planned::kAsGiven && !earlierID.isNil()) adoptEarlierID(*item, earlierID);
  bool storedGaveWay = false;
  const bool isNew = !isRepeat(*item, *body, !madeID, storedGaveWay) && !repeatsNewItem(*item, *body);
  noteDates(*item, isNew);
  if (!isNew) return false;
  item->bodyIndex = db_.createdAndUnloadObject(body.get());
  body.release();
  const int32_t index = db_.createdObject(item.get());
  if (!isMissing(item->uniqueID))
    newByID_.note(item->uniqueID.str(), index, updatedElsePublished(*item), titleDigest(item->title));
  newsItem* stored = item.release();
  newItems_.infoPastEnd()->beforeInsert(newItems_.makeFloating(stored));
  ++newCount_;
  return true;
}

void FeedMerge::noteDates(const newsItem& item, bool isNew) {
  const bigTime t = range_.note(item);
  if (isNew && t != kDateUnset && t > threshold_) oldestNew_ = std::min(oldestNew_, t);
}

void FeedMerge::finish() {
  setProgressText(settings_.gui, "Expanding shortened URLs");
  expandShortenedURLs(newItems_, &db_);

  if (!newItems_.isEmpty()) {
    setProgressText(settings_.gui, "Finding duplicate items in feed");
    if (settings_.duplicateOrder) newItems_.sort(settings_.duplicateOrder);
    std::vector<newsItem*> items = newsItemsOf(newItems_);
    // Versions of one id that nothing stored has are chained to the oldest.
    std::unordered_map<std::string, newsItem*> oldestNew;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      newsItem* item = *it;
      if (isMissing(item->uniqueID)) continue;
      StringSpaceEntry found = index_->get(item->uniqueID);
      if (found.data) {
        Loaded<newsItem> stored{db_,
                                loadObject_newsItem2(db_, static_cast<boxVALUE*>(found.data)->value, &feed_)};
        if (stored.object) stored->addAsNewestDuplicate(db_, item);
      } else if (newByID_.count(item->uniqueID.str()) > 1) {
        auto [oldest, first] = oldestNew.try_emplace(item->uniqueID.str(), item);
        if (!first) oldest->second->addAsNewestDuplicate(db_, item);
      }
    }
  }
  index_.reset();

  setProgressText(settings_.gui, "Adding items to feed");
  updateFeedNewestItemTime(db_, feed_, newItems_, true);
  finished_ = true;

  settleFeedTimes(db_, feed_, !settings_.feedExisted, range_, oldestNew_,
                  range_.newest == kDateUnset ? -1 : range_.newest - range_.oldest);
  db_.finishTransaction(transaction_);
  setProgressText(settings_.gui, "");
}

}  // namespace bw
