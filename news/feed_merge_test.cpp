// news/feed_merge_test.cpp - the merge stage through the RSS and Atom
// parsers: repeats by date and by text, changed versions chained, the
// generator flag, notUpdates, an undated stored item giving way, the feed's
// times, empty entries, items without ids told apart by their texts, one id
// given to several items, a sweep of documents of items without ids, and
// the bounded index.
#include "news/feed_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <random>
#include <set>
#include <string>

#include "news/feed_parse_test_support.h"
#include "news/news_orderings.h"

namespace bw {
namespace {

using testing_news::rssDocument;

class FeedMergeTest : public testing_news::FeedParseTest {
 protected:
  // One channel with items of (guid, pubDate, summary); guid "" leaves it out.
  static std::string doc(std::initializer_list<std::array<const char*, 3>> list, const char* extra = "") {
    std::string channel = std::string("<title>T</title><link>http://site/</link>") + extra;
    for (const auto& [guid, date, summary] : list) {
      channel += "<item><title>t</title>";
      if (*guid) channel += std::string("<guid>") + guid + "</guid>";
      if (*date) channel += std::string("<pubDate>") + date + "</pubDate>";
      channel += std::string("<description>") + summary + "</description></item>";
    }
    return rssDocument(channel);
  }
  // What the stored model holds that no list leads to, in words; empty when
  // nothing.
  std::string leftBehind() {
    dumpModel();
    NewsModelReader reader(*db);
    dumpNewsModel(*db, reader);
    reader.noteUnreached();
    return reader.whole() ? "" : reader.summary();
  }
};

constexpr const char* k10 = "Mon, 05 Jan 2015 10:00:00 GMT";
constexpr const char* k11 = "Mon, 05 Jan 2015 11:00:00 GMT";
constexpr const char* k12 = "Mon, 05 Jan 2015 12:00:00 GMT";

TEST_F(FeedMergeTest, ClassesRepeatsAndChangedVersions) {
  newsFeed* feed = rss(doc({{"g", k10, "s"}})).feed;
  ASSERT_TRUE(feed);
  const std::string once = dumpModel();
  ASSERT_TRUE(rss(doc({{"g", k10, "s"}}), feed).feed);
  EXPECT_EQ(dumpModel(), once);  // nothing stored the second time

  struct Case {
    const char* date;
    const char* summary;
    size_t count;  // items in the feed afterwards
  } cases[] = {
      {k11, "s", 1},        // one hour (summer time), same texts: a repeat
      {k12, "s", 1},        // two hours, same texts: a repeat
      {k10, "changed", 2},  // the same date, a new summary: a new version
      {k11, "changed", 2},  // one hour from it, the same texts: a repeat
  };
  for (const Case& c : cases) {
    rss(doc({{"g", c.date, c.summary}}), feed);
    EXPECT_EQ(items(feed).size(), c.count) << c.date << " " << c.summary;
  }
  std::vector<ItemView> v = items(feed);
  EXPECT_EQ(v[0].summary, "changed");      // the newest version first
  EXPECT_NE(v[1].newest, 0);               // the stored one holds the chain
  EXPECT_NE(v[0].older, 0);                // chained to the stored one
}

// Texts stored by earlier versions are no new version when the feed serves
// them again, with its guid or id or without (then matched by its texts
// among others of its link and title), in RSS and in Atom: markup stored
// with "<x></x>" and "<br />" for "<x/>" and "<br/>", and CDATA sections
// stored with the CR LF or lone CR of a document with Windows line ends,
// which XML reads as LF (a reference "&#13;" is a CR of the text).
TEST_F(FeedMergeTest, TextsStoredByEarlierVersionsAreNoNewVersion) {
  const struct {
    const char* stored;  // the summary as an earlier version wrote it back
    const char* markup;  // the description in the document
    size_t added;
  } cases[] = {
      {"<p></p>x<br />", "<p/>x<br/>", 0},
      {"<a name=\"n\"></a><i></i>", "<a name='n' /><i/>", 0},
      {"<o><i></i></o>", "<o><i/></o>", 0},
      {"<p></p>", "<p>x</p>", 1},
      {"<p></p>", "<q/>", 1},
      {"<![CDATA[<p>a\r\nb</p>]]>", "<![CDATA[<p>a\r\nb</p>]]>", 0},
      {"<![CDATA[<p>a\r\nb</p>]]>", "<![CDATA[<p>a\nb</p>]]>", 0},
      {"<![CDATA[<p>a\r\nb</p>]]>", "&lt;p&gt;a\r\nb&lt;/p&gt;", 0},
      {"<![CDATA[<p>a\r\nb</p>]]>", "&lt;p&gt;a\nb&lt;/p&gt;", 0},
      {"<![CDATA[a\rb\r\r\nc]]>", "a\rb\n\r\nc", 0},
      {"<![CDATA[a\r\nb]]>", "a&#13;\nb", 1},
      {"<![CDATA[a\r\nb]]>", "<![CDATA[a&#13;\nb]]>", 1},
      {"<![CDATA[a\r\nb]]>", "a\n\nb", 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    for (const bool atomFeed : {false, true}) {
      for (const bool guid : {true, false}) {
        SCOPED_TRACE(std::string(c.markup) + (atomFeed ? " in Atom" : " in RSS") + (guid ? " with id" : " without"));
        const std::string url = "http://example.org/feed" + std::to_string(++n);
        auto page = [&] {
          auto one = [&](const char* id, const std::string& text) {
            if (atomFeed) {
              return std::string("<entry><title>t</title><link href=\"http://site/a\"/>") +
                     (guid ? std::string("<id>") + id + "</id>" : "") +
                     "<updated>2015-01-05T10:00:00Z</updated><summary type=\"html\">" + text + "</summary></entry>";
            }
            return std::string("<item><title>t</title><link>http://site/a</link>") +
                   (guid ? std::string("<guid>") + id + "</guid>" : "") + "<pubDate>" + k10 + "</pubDate><description>" +
                   text + "</description></item>";
          };
          const std::string entries = one("g", c.markup) + one("h", "other");
          return atomFeed ? "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>T</title><link href=\"" + url + "/\"/>" +
                                entries + "</feed>"
                          : rssDocument("<title>T</title><link>" + url + "/</link>" + entries);
        };
        auto parse = [&](newsFeed* update) { return (atomFeed ? atom(page(), update, url.c_str()) : rss(page(), update, url.c_str())).feed; };
        newsFeed* feed = parse(nullptr);
        ASSERT_TRUE(feed);
        for (const ItemView& v : items(feed)) {
          if (v.summary == "other") continue;
          newsItem* it = item(v.index, feed);
          newsItemBody* body = loadObject_newsItemBody(*db, it->bodyIndex);
          body->summary = Str(c.stored);
          db->saveChangesToObject(body);
          db->unloadObject(body);
          db->unloadObject(it);
        }
        const size_t before = items(feed).size();
        parse(feed);
        EXPECT_EQ(items(feed).size(), before + c.added);
      }
    }
  }
}

// An id is its text: a feed that writes its guids or ids another way
// (escaped, in CDATA, by a reference, indented) serves the same items,
// whichever way they were stored; a different text is a new item. So does
// one that indents the titles of its items without ids.
TEST_F(FeedMergeTest, AnIdWrittenAnotherWayIsTheSameId) {
  const struct {
    const char* stored;
    const char* served;
    size_t added;
  } cases[] = {
      {"<![CDATA[urn:a&b<c>]]>", "urn:a&amp;b&lt;c&gt;", 0},
      {"urn:a&amp;b&lt;c&gt;", "<![CDATA[urn:a&b<c>]]>", 0},
      {"<![CDATA[plain]]>", "plain", 0},
      {"plain", "<![CDATA[plain]]>", 0},
      {"x&#38;y", "<![CDATA[x&]]>&#121;", 0},
      {"<![CDATA[<![CDATA[ z ]]]]><![CDATA[>]]>", "&lt;![CDATA[ z ]]&gt;", 0},
      {"urn:g", "\n    urn:g\n  ", 0},
      {"\n urn:h ", "<![CDATA[urn:h]]>", 0},
      {"a&amp;b", "a&amp;amp;b", 1},
      {"<![CDATA[a&amp;b]]>", "a&amp;b", 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " then " + c.served);
    const std::string url = "http://example.org/ids" + std::to_string(++n);
    auto page = [&](const char* id) {
      std::string d = doc({{id, k10, "s"}});
      return d.replace(d.find("http://site/"), 12, url + "/");
    };
    newsFeed* feed = rss(page(c.stored), nullptr, url.c_str()).feed;
    ASSERT_TRUE(feed);
    rss(page(c.served), feed, url.c_str());
    rss(page(c.served), feed, url.c_str());
    EXPECT_EQ(items(feed).size(), 1 + c.added);
  }
  // Without an id an item is its link and title: the same title indented,
  // or in CDATA with blanks inside, is the same item.
  for (const char* title : {"\n    T &amp; x\n  ", "<![CDATA[ T & x ]]>"}) {
    const std::string url = "http://example.org/titles" + std::to_string(++n);
    auto page = [&](const char* t) {
      return rssDocument("<title>T</title><link>" + url + "/</link><item><title>" + t + "</title><link>" + url +
                         "/a</link><description>s</description></item>");
    };
    newsFeed* feed = rss(page("T &amp; x"), nullptr, url.c_str()).feed;
    ASSERT_TRUE(feed);
    rss(page(title), feed, url.c_str());
    rss(page(title), feed, url.c_str());
    EXPECT_EQ(items(feed).size(), 1u) << title;
  }
}

// An item stored cut short (by an earlier version that read a broken
// download) is mended by the whole document: same guid, same date.
TEST_F(FeedMergeTest, TheWholeItemMendsOneStoredCutShort) {
  const std::string cut = rssDocument("<title>T</title><link>http://site/</link><item><title>Second item ti</title>"
                                      "<guid>g</guid><pubDate>" + std::string(k10) + "</pubDate></item>");
  newsFeed* feed = rss(cut).feed;
  ASSERT_TRUE(feed);
  std::string whole = cut;
  whole.replace(whole.find("Second item ti"), 14, "Second item title");
  whole.replace(whole.find("</item>"), 7, "<description>All of it.</description></item>");
  rss(whole, feed);
  std::vector<ItemView> v = items(feed);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].title, "Second item title");  // shown: the newest version
  EXPECT_EQ(v[0].summary, "All of it.");
  EXPECT_NE(v[0].older, 0);
  rss(whole, feed);
  EXPECT_EQ(items(feed).size(), 2u);
}

// A one-page news feed: items without guid that share their link and date
// are each kept, and read again add nothing.
TEST_F(FeedMergeTest, ItemsSharingALinkAndADateStayApart) {
  const std::string page = rssDocument(
      "<title>T</title><link>http://site/</link>"
      "<item><title>One</title><link>http://site/news</link><pubDate>" + std::string(k10) + "</pubDate></item>"
      "<item><title>Two</title><link>http://site/news</link><pubDate>" + std::string(k10) + "</pubDate></item>"
      "<item><title>Two</title><link>http://site/news</link><pubDate>" + std::string(k10) + "</pubDate>"
      "<description>other words</description></item>");
  newsFeed* feed = rss(page).feed;
  ASSERT_TRUE(feed);
  EXPECT_EQ(items(feed).size(), 3u);
  rss(page, feed);
  EXPECT_EQ(items(feed).size(), 3u);
}

// Databases written by earlier versions, their bytes made from what this
// one stores: items without guid under their link alone (before their
// titles went into their ids); items under an empty or blank guid, then an
// id, all of a feed's such items chained as versions of one (as one guid
// "g" chains them); Atom entries of a text alone under the digest of their
// text with the CR LF of their document (before line ends were read as LF).
// Served again they add nothing, their ids stay and each is shown once; an
// edit of one is a version of it.
TEST_F(FeedMergeTest, ItemsStoredByEarlierVersionsStayThemselves) {
  auto rssItems = [](const std::string& guid, bool oneLink) {
    std::string out;
    for (const std::string n : {"4", "3", "2", "1"})
      out += "<item><title>" + (oneLink ? "C" : "E" + n) + "</title><link>http://site/" +
             (oneLink ? "c" : n) + "</link>" + (n == "4" ? "<guid>urn:4</guid>" : guid) + "<pubDate>0" + n +
             " Jan 2015 10:00:00 GMT</pubDate><description>s</description></item>";
    return out;
  };
  auto entries = [](const char* id, bool links = true) {
    std::string out;
    for (const char* n : {"1", "2"})
      out += std::string("<entry><title>") + (links ? n : "E") + "</title>" + id +
             (links ? std::string("<link href=\"http://site/") + n + "\"/>" : "") + "<updated>2015-01-0" + n +
             "T10:00:00Z</updated></entry>";
    return out;
  };
  const std::string texts =
      "<entry><summary>One\r\nline</summary></entry><entry><summary>Two\r\nlines</summary></entry>";
  auto storedAs = [](const char* id) {
    return [id](newsItem& it, newsItemBody&) {
      it.uniqueID = Str(it.uniqueID == std::string_view("g") ? id : it.uniqueID.view());
    };
  };
  const struct {
    const char* name;
    // The items as an earlier version read them (with this one's ids), and
    // as served; what it stored otherwise.
    std::string earlier, served;
    std::function<void(newsItem&, newsItemBody&)> stored;
    bool atom, edit;  // edit: the items have links and titles of their own
  } cases[] = {
      {"link alone", rssItems("", false), rssItems("", false),
       [](newsItem& it, newsItemBody&) {
         it.uniqueID = Str(it.uniqueID.view().substr(0, it.uniqueID.view().find(',')));
       },
       false, true},
      {"empty guid", rssItems("<guid>g</guid>", false), rssItems("<guid isPermaLink=\"false\"/>", false),
       storedAs(""), false, true},
      {"empty guids, one link and title", rssItems("<guid>g</guid>", true), rssItems("<guid></guid>", true),
       storedAs(""), false, false},
      {"blank guid in CDATA", rssItems("<guid>g</guid>", false),
       rssItems("<guid><![CDATA[ ]]></guid>", false), storedAs("<![CDATA[ ]]>"), false, true},
      {"blank id", entries("<id>g</id>"), entries("<id> </id>"), storedAs(" "), true, false},
      {"blank ids, one title and no link", entries("<id>g</id>", false), entries("<id> </id>", false),
       storedAs(" "), true, false},
      {"texts with CR LF", texts, texts,
       [](newsItem& it, newsItemBody& body) {
         std::string text(body.summary.view());
         body.summary = Str(text.insert(text.find('\n'), "\r"));
         it.uniqueID = textDigestKey(body.summary, Str());
       },
       true, false},
  };
  int n = 0;
  newsFeed* linkAlone = nullptr;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string url = "http://example.org/earlier" + std::to_string(++n);
    auto parse = [&](const std::string& items, newsFeed* update) {
      if (!c.atom)
        return rss(rssDocument("<title>T</title><link>" + url + "/</link>" + items), update, url.c_str())
            .feed;
      return atom("<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>T</title><link href=\"" + url +
                      "/\"/>" + items + "</feed>",
                  update, url.c_str())
          .feed;
    };
    newsFeed* feed = parse(c.earlier, nullptr);
    ASSERT_TRUE(feed);
    linkAlone = linkAlone ? linkAlone : feed;
    for (const ItemView& v : items(feed)) {
      newsItem* it = item(v.index, feed);
      newsItemBody* body = loadObject_newsItemBody(*db, it->bodyIndex);
      c.stored(*it, *body);
      db->saveChangesToObject(it);
      db->saveChangesToObject(body);
      db->unloadObject(body);
      db->unloadObject(it);
    }
    const std::vector<ItemView> stored = items(feed);
    parse(c.served, feed);
    const std::vector<ItemView> now = items(feed);
    EXPECT_EQ(now.size(), stored.size());
    for (size_t i = 0; i < std::min(now.size(), stored.size()); ++i) {
      EXPECT_EQ(now[i].uniqueID, stored[i].uniqueID);
      EXPECT_EQ(now[i].older + now[i].newest, 0) << now[i].title;  // shown once
    }
    const std::string once = dumpModel();
    parse(c.served, feed);
    EXPECT_EQ(dumpModel(), once);
    EXPECT_EQ(leftBehind(), "");
    if (!c.edit) continue;
    std::string edited = c.served;
    parse(edited.replace(edited.rfind("<description>s"), 14, "<description>edited"), feed);
    parse(edited, feed);
    const std::vector<ItemView> after = items(feed);
    EXPECT_EQ(after.size(), stored.size() + 1);
    EXPECT_TRUE(std::any_of(after.begin(), after.end(),
                            [](const ItemView& v) { return v.summary == "edited" && v.older; }));
  }
  // A new item at a link stored alone with another title is an item of
  // its own.
  rss(rssDocument("<title>T</title><link>http://example.org/earlier1/</link><item><title>X</"
                  "title><link>http://site/1</link></item>"),
      linkAlone, "http://example.org/earlier1");
  const std::vector<ItemView> v = items(linkAlone);
  EXPECT_TRUE(std::any_of(v.begin(), v.end(),
                          [](const ItemView& i) { return i.uniqueID == "http://site/1, X" && !i.older; }));
}

TEST_F(FeedMergeTest, TheGeneratorFlagComparesTexts) {
  const char* marker = "<generator>https://wordpress.org/?v=4.9.1</generator>";
  newsFeed* feed = rss(doc({{"g", k10, "s"}}, marker)).feed;
  rss(doc({{"g", k10, "edited"}}, marker), feed);
  EXPECT_EQ(items(feed).size(), 2u);
  rss(doc({{"g", k10, "edited"}}, marker), feed);
  EXPECT_EQ(items(feed).size(), 2u);
}

TEST_F(FeedMergeTest, NotUpdatesChainsEveryVersion) {
  newsFeed* feed = rss(doc({{"g", k10, "s"}})).feed;
  feed->notUpdates = true;
  rss(doc({{"g", k10, "s"}}), feed);
  std::vector<ItemView> v = items(feed);
  ASSERT_EQ(v.size(), 2u);  // chained as a duplicate, so both versions stay
  EXPECT_TRUE(v[0].older != 0 || v[1].older != 0);
}

TEST_F(FeedMergeTest, AnUndatedStoredItemGivesWay) {
  newsFeed* feed = rss(doc({{"g", "", "s"}})).feed;
  EXPECT_EQ(feed->seenUpToTime, testing_news::kNow);
  EXPECT_EQ(feed->downloadLength, -1);
  rss(doc({{"g", k10, "s"}}), feed);
  std::vector<ItemView> v = items(feed);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].published, 473767200);
  EXPECT_EQ(leftBehind(), "");  // the stored item went with its body
  // A stored item whose date, written as now, an earlier version could not
  // read is the same item: it takes the date and stays.
  const int32_t index = v[0].index;
  newsItem* it = item(index, feed);
  it->published = it->updated = kDateInvalid;
  db->saveChangesToObject(it);
  db->unloadObject(it);
  rss(doc({{"g", k10, "s"}}), feed);
  v = items(feed);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].published, 473767200);
  EXPECT_EQ(v[0].index, index);
}

TEST_F(FeedMergeTest, TwoNewVersionsJoinOneChainNewestFirst) {
  newsFeed* feed = rss(doc({{"g", k10, "s"}})).feed;
  rss(doc({{"g", k12, "a"}, {"g", "Mon, 05 Jan 2015 14:00:00 GMT", "b"}}), feed);
  std::vector<ItemView> v = items(feed);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].summary, "b");
  EXPECT_EQ(v[2].summary, "s");
  EXPECT_NE(v[2].newest, 0);
}

// Entries with nothing of their own to tell them apart are one entry, never
// chained: before, each download stored them again.
TEST_F(FeedMergeTest, EmptyEntriesAreOneEntry) {
  const std::string entries =
      "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>A</title><id>urn:a</id>"
      "<entry><category term=\"x\"/></entry>"
      "<entry><category term=\"y\"/></entry></feed>";
  newsFeed* feed = atom(entries).feed;
  ASSERT_TRUE(feed);
  const std::string once = dumpModel();
  atom(entries, feed);
  EXPECT_EQ(dumpModel(), once);
  std::vector<ItemView> v = items(feed);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].older + v[0].newest, 0);
}

// Reports without guid at one link under one title, stored when their ids
// were numbered in document order (the first under the link and title, the
// others with a digest of their texts as written): read again they add
// nothing, and a report put on top is one new item of its own, whatever
// place the others move to. The stored ids stay.
TEST_F(FeedMergeTest, ReportsOfOneLinkAndTitleAreToldApartByTheirTexts) {
  auto page = [](int newest) {
    std::string channel = "<title>T</title><link>http://site/</link>";
    for (int n = newest; n >= 1; --n) {
      channel += "<item><title>Report</title><link>http://site/news</link><pubDate>0" + std::to_string(n) +
                 " Jan 2015 10:00:00 GMT</pubDate><description>Month " + std::to_string(n) + "</description></item>";
    }
    return rssDocument(channel);
  };
  newsFeed* feed = rss(page(3)).feed;
  ASSERT_TRUE(feed);
  for (const ItemView& v : items(feed)) {
    newsItem* it = item(v.index, feed);
    it->uniqueID = Str(v.summary == "Month 3" ? "http://site/news, Report"
                                             : "http://site/news, Report, " + textDigestKey(Str(v.summary), Str()).str());
    db->saveChangesToObject(it);
    db->unloadObject(it);
  }
  const std::string stored = dumpModel();
  rss(page(3), feed);
  EXPECT_EQ(dumpModel(), stored);
  rss(page(4), feed);
  std::vector<ItemView> v = items(feed);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0].summary, "Month 4");
  EXPECT_EQ(v[0].older + v[0].newest, 0);  // no version of an older report
  EXPECT_EQ(v[1].uniqueID, "http://site/news, Report");
  const std::string four = dumpModel();
  rss(page(4), feed);
  EXPECT_EQ(dumpModel(), four);
}

// Entries sharing one id, dated by their updated time alone: the index
// holds the newest, whose date the others do not share, and all of them land
// at the head of the list (no published date), where none is next to its
// twin. Before, each download added all but one of them again.
TEST_F(FeedMergeTest, AFeedGivingOneIdToSeveralItemsGainsNothingAgain) {
  const std::string entries =
      "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>A</title><id>urn:a</id>"
      "<entry><title>3</title><id>urn:e</id><updated>2015-01-07T10:00:00Z</updated></entry>"
      "<entry><title>2</title><id>urn:e</id><updated>2015-01-06T10:00:00Z</updated></entry>"
      "<entry><title>1</title><id>urn:e</id><updated>2015-01-05T10:00:00Z</updated></entry></feed>";
  newsFeed* feed = atom(entries).feed;
  ASSERT_TRUE(feed);
  atom(entries, feed);
  EXPECT_EQ(items(feed).size(), 3u);

  // An item edited back to an older version under a new date is a new
  // version still: only an older twin whose date agrees is a repeat.
  newsFeed* edited = rss(doc({{"g", k10, "s"}})).feed;
  rss(doc({{"g", k12, "changed"}}), edited);
  rss(doc({{"g", "Mon, 05 Jan 2015 14:00:00 GMT", "s"}}), edited);
  EXPECT_EQ(items(edited).size(), 3u);

  // Seeded documents of items all under one guid, each with a link of its
  // own (so the newest stored item too is a repeat only where the dates
  // agree), against the plain rule: an item repeats a stored one or an
  // earlier one of its download whose title (as shown) and texts are its
  // own and whose date is its date or an hour from it (undated: undated).
  // Served again, nothing.
  const char* dates[] = {k10, k11, k12, "Mon, 05 Jan 2015 14:00:00 GMT", ""};
  const char* titles[] = {"t", "u", "t &amp; u", "<![CDATA[t & u]]>"};
  const int shownTitle[] = {0, 1, 2, 2};
  const bigTime hours[] = {10, 11, 12, 14, -1000};
  std::mt19937 random(90);
  for (int round = 0; round < 30; ++round) {
    newsFeed* shared = nullptr;
    const std::string url = "http://example.org/oneguid" + std::to_string(round);
    std::vector<std::pair<int, bigTime>> model;  // title and texts, and hour of each stored item
    for (int download = 0; download < 3; ++download) {
      std::string channel = "<title>T</title><link>" + url + "/</link>";
      std::vector<std::pair<int, bigTime>> added;
      for (int n = 1 + static_cast<int>(random() % 12); n > 0; --n) {
        const int texts = static_cast<int>(random() % 2), title = static_cast<int>(random() % 4);
        const int date = static_cast<int>(random() % 5), text = texts * 3 + shownTitle[title];
        channel += "<item><title>" + std::string(titles[title]) + "</title><link>http://site/" +
                   std::to_string(download) + "/" + std::to_string(n) + "</link><guid>g</guid>" +
                   (*dates[date] ? std::string("<pubDate>") + dates[date] + "</pubDate>" : "") + "<description>" +
                   "ab"[texts] + "</description></item>";
        auto agrees = [&](const std::pair<int, bigTime>& m) {
          return m.first == text && std::abs(m.second - hours[date]) <= 1;
        };
        if (std::none_of(model.begin(), model.end(), agrees) && std::none_of(added.begin(), added.end(), agrees))
          added.emplace_back(text, hours[date]);
      }
      model.insert(model.end(), added.begin(), added.end());
      const std::string document = rssDocument(channel);
      shared = shared ? (rss(document, shared, url.c_str()), shared) : rss(document, nullptr, url.c_str()).feed;
      ASSERT_TRUE(shared) << document;
      ASSERT_EQ(items(shared).size(), model.size()) << "round " << round << ", download " << download << "\n"
                                                    << document;
      const std::string stored = dumpModel();
      rss(document, shared, url.c_str());
      ASSERT_EQ(dumpModel(), stored) << "round " << round << ", download " << download;
    }
  }

  // Many items of one guid, each of its own date: served again nothing; one
  // edited under its date is a new version, edited back a repeat.
  auto many = [&](const char* text150) {
    std::string channel = "<title>T</title><link>http://site/many/</link>";
    for (int n = 0; n < 300; ++n) {
      channel += "<item><title>t</title><guid>g</guid><pubDate>" + std::to_string(1 + n % 28) + " Feb " +
                 std::to_string(2001 + n / 28) + " 10:00:00 GMT</pubDate><description>" +
                 (n == 150 ? text150 : std::to_string(n)) + "</description></item>";
    }
    return rssDocument(channel);
  };
  const char* manyURL = "http://example.org/many";
  newsFeed* versions = rss(many("150"), nullptr, manyURL).feed;
  ASSERT_TRUE(versions);
  for (const char* edit : {"150", "edited", "150", "edited"}) rss(many(edit), versions, manyURL);
  EXPECT_EQ(items(versions).size(), 301u);
}

// Seeded documents of items without ids drawn from a few links, titles
// (indented, escaped, in CDATA), texts and dates, three downloads a feed:
// each document stores every item it holds and gains nothing when served
// again, however its items share links and titles, and an item that gives
// way leaves nothing behind.
TEST_F(FeedMergeTest, ItemsWithoutIdsGainNothingWhenServedAgain) {
  const char* links[] = {"http://site/a", " http://site/a", "http://site/b"};
  const char* titles[] = {"News", " News  ", "News &amp; more", "<![CDATA[News & more]]>", "Other"};
  const char* texts[] = {"one", "two", "<![CDATA[two]]>"};
  const char* dates[] = {k10, k11, k12, ""};
  // A window of three (or two) days sliding by one over items that share
  // every word ("New comic posted", one link, one text or none, RSS or
  // Atom): each step stores its one new item, served again nothing.
  for (const int shape : {0, 1, 2}) {  // RSS with a text, RSS without, Atom without ids
    for (const int width : {3, 2}) {
      newsFeed* feed = nullptr;
      const std::string name = std::to_string(shape) + "-" + std::to_string(width);
      const std::string url = "http://example.org/comic" + name;
      for (int first = 1; first <= 3; ++first) {
        std::string entries;
        for (int day = first + width - 1; day >= first; --day) {
          const std::string d = std::to_string(day);
          entries += shape == 2 ? "<entry><title>New comic posted</title><link href=\"http://site/comic\"/><updated>"
                                  "2015-11-0" + d + "T10:00:00Z</updated><content>A new comic.</content></entry>"
                                : "<item><title>New comic posted</title><link>http://site/comic</link><pubDate>0" + d +
                                      " Nov 2015 10:00:00 GMT</pubDate>" +
                                      (shape == 0 ? "<description>A new comic.</description>" : "") + "</item>";
        }
        const size_t before = feed ? items(feed).size() : 0;
        for (int again = 0; again < 2; ++again) {
          feed = shape == 2 ? atom("<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>A</title><id>urn:" + name +
                                       "</id>" + entries + "</feed>", feed, url.c_str()).feed
                            : rss(rssDocument("<title>T</title><link>http://site/" + name + "</link>" + entries), feed,
                                  url.c_str()).feed;
          ASSERT_TRUE(feed);
          EXPECT_EQ(items(feed).size(), first == 1 ? size_t(width) : before + 1)
              << "shape " << shape << ", width " << width << ", from " << first << " Nov, again " << again;
        }
      }
      std::set<bigTime> days;
      for (const ItemView& v : items(feed)) days.insert(v.updated);
      EXPECT_EQ(days.size(), items(feed).size()) << "shape " << shape << ", width " << width;
    }
  }
  // An item listed twice beside like items of other dates is one item:
  // served again, its second listing takes no stored item from the others.
  auto ownChannel = [](std::string d) { return d.replace(d.find("http://site/"), 12, "http://site/twice/"); };
  const char* twice = "http://example.org/twice";
  newsFeed* listed =
      rss(ownChannel(doc({{"", k12, "two"}, {"", k11, "one"}, {"", "", "two"}})), nullptr, twice).feed;
  const std::string again = ownChannel(
      doc({{"", k10, "two"}, {"", k12, "two"}, {"", k12, "one"}, {"", k10, "two"}, {"", k11, "two"}}));
  rss(again, listed, twice);
  const std::string once = dumpModel();
  rss(again, listed, twice);
  EXPECT_EQ(dumpModel(), once);
  std::mt19937 random(76);
  auto pick = [&](auto& list) { return list[random() % std::size(list)]; };
  for (int round = 0; round < 40; ++round) {
    newsFeed* feed = nullptr;
    for (int download = 0; download < 3; ++download) {
      std::string channel = "<title>T</title><link>http://site/</link>";
      std::vector<std::pair<std::string, std::string>> held;  // link and text of each item
      for (int n = 1 + static_cast<int>(random() % 6); n > 0; --n) {
        const char *link = pick(links), *text = pick(texts), *date = pick(dates);
        channel += std::string("<item><title>") + pick(titles) + "</title><link>" + link + "</link>" +
                   (*date ? std::string("<pubDate>") + date + "</pubDate>" : "") + "<description>" + text +
                   "</description></item>";
        held.emplace_back(std::string(link).substr(link[0] == ' '),
                          std::string(text) == "one" ? "one" : "two");
      }
      const std::string document = rssDocument(channel);
      feed = feed ? (rss(document, feed), feed) : rss(document).feed;
      ASSERT_TRUE(feed);
      const std::string stored = dumpModel();
      rss(document, feed);
      ASSERT_EQ(dumpModel(), stored) << "round " << round << ", download " << download << "\n" << document;
      ASSERT_EQ(leftBehind(), "") << "round " << round;
      const std::vector<ItemView> now = items(feed);
      for (const auto& [link, text] : held) {
        EXPECT_TRUE(std::any_of(now.begin(), now.end(),
                                [&](const ItemView& v) {
                                  return v.link == link &&
                                         (v.summary == "<![CDATA[two]]>" ? "two" : v.summary) == text;
                                }))
            << "round " << round << ": " << link << " " << text;
      }
    }
  }
}

TEST_F(FeedMergeTest, TheIndexCoversTheNewestItemsOnly) {
  newsFeed* feed = makeFeed();
  for (int i = 0; i < 260; ++i) addItem(feed, "stored");
  FeedMergeSettings settings;
  settings.duplicateOrder = gCompareNewsItem_PublishedDate;
  for (auto [n, loads] : {std::pair{10, 100}, std::pair{70, 140}, std::pair{200, 260}}) {
    const int64_t before = infoNewsItemLoads();
    FeedMerge merge(*db, *feed, n, settings);
    EXPECT_EQ(infoNewsItemLoads() - before, loads) << n;
    merge.finish();
  }
  db->unloadObject(feed);
}

}  // namespace
}  // namespace bw
