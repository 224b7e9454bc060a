// app/feed_list_test.cpp - the feed rows byte for byte, the tag chooser and
// the feed list it narrows, the saved tag selection, the per-feed gadgets
// and the tag spelling, on neutral lists over a scratch news database.
#include "app/feed_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "gui/gui_gadgets.h"
#include "news/feed_failure.h"
#include "news/feed_tags.h"
#include "gui/gui_test_support.h"
#include "news/news_show_test_support.h"
#include "platform/time.h"

namespace bw {
namespace {

// Walks only the selected rows in list order and returns their full labels, all columns included.
std::vector<std::string> selectedOf(cGuiList& list) {
  std::vector<std::string> labels;
  for (bool on = list.cursor_gotoFirstSelected(); on; on = list.cursor_gotoNextSelected())
    labels.push_back(list.cursor_getLabel().str());
  return labels;
}

// Selects the rows whose first column is one of names.
void select(cGuiList& list, std::vector<std::string> names) {
  // Every row is marked and then set unselected, so names picks the whole selection; an empty
  // names leaves nothing selected.
  list.markAll();
  list.marked_setState(false);
  // An empty list returns here, after the deselect step.
  if (!list.cursor_gotoStart()) return;
  do {
    std::string first(guiListColumnField(list.cursor_infoLabel().view(), 0));
    list.cursor_setMarked(std::find(names.begin(), names.end(), first) != names.end());
  } while (list.cursor_gotoNext(1) == 1);
  list.marked_setState(true);
}

// The root, db, utf8, chainFeed, item and addItem used below come from the news test base; both
// lists allow several selected rows.
class FeedListTest : public testing_news::NewsShowTest {
 protected:
  void SetUp() override {
    NewsShowTest::SetUp();
    tagList.initMultiSelect(true, true);
    tagList.setSortByColumn(0, false);
    feedList.initMultiSelect(true, true);
    feedList.setSortByUser(0, false);
  }
  // Tags are written as the feeds store them, with a comma at each end; a null tags leaves the
  // feed with no tags at all.
  newsFeed* feed(const char* name, const char* tags, const char* type = "RSS 2.0") {
    newsFeed* f = chainFeed(type);
    f->title = Str(name);
    if (tags) f->tags = Str(tags);
    return f;
  }
  void refresh() { refreshTagChooserAndFeedList(feedList, tagList, *db, &utf8, *root); }
  std::vector<std::string> feedNames() {
    std::vector<std::string> names;
    // Keeps only the first column, the feed's name, so dates and styles do not enter the
    // comparisons.
    for (const std::string& label : guiListLabels(feedList)) names.emplace_back(guiListColumnField(label, 0));
    return names;
  }

  cGuiList tagList{nullptr, 1, "Tag"};
  // Five columns, one for each tab-separated cell of feedListRowText.
  cGuiList feedList{nullptr, 5, nullptr};
};

// Days are whole days and tenths are the remainder over 8640 seconds, truncated: 129600 gives 1
// day and 43200 / 8640 = 5, so 1.5; 8639 gives 0.0; 10000 days and a half clamp to 9999.5; 0
// prints 0000.0, whose zeros become blanks except the one before the point.
TEST(FeedListTexts, DownloadLengths) {
  struct {
    int64_t seconds;
    const char* shown;
  } cases[] = {
      {0, "   0.0 days"},          {129600, "   1.5 days"},        {10800, "   0.1 days"},
      {8639, "   0.0 days"},       {12 * 86400, "  12.0 days"},    {10000LL * 86400 + 43200, "9999.5 days"},
      {1000 * 86400, "1000.0 days"}, {-1, " unknown"},            {INT64_MIN, " unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(feedDownloadLengthText(c.seconds), c.shown) << c.seconds;
}

// One feed with one download length is reused for every case; its tags print without the outer
// commas, and dates cut to the minute (10:05:42 shows as 10:05, and 60 seconds earlier as 10:04).
TEST_F(FeedListTest, RowsAndStyles) {
  const bigTime date = pTime::DateTimeToBigTime(2017, 6, 18, 10, 5, 42);
  struct {
    bigTime newest, seen;
    bool disabled, hasNew, failed;
    const char* row;
    int32_t style;
  } cases[] = {
      {kDateUnset, kDateUnset, false, false, false, "F\tt1,t2\t \tnone\t   1.5 days", 0},
      {kDateInvalid, kDateInvalid, true, false, false, "F\tt1,t2\t invalid date\tinvalid date\t   1.5 days", 2},
      {date, date - 60, false, true, false, "F\tt1,t2\t2017-06-18 10:05\t2017-06-18 10:04\t   1.5 days", 1 | 4},
      {date, date + 60, false, false, true, "F\tt1,t2\t2017-06-18 10:05\t2017-06-18 10:06\t   1.5 days", 8},
  };
  newsFeed* f = feed("F", ",t1,t2,");
  f->downloadLength = 129600;
  for (const auto& c : cases) {
    f->newestItemTime = c.newest;
    f->seenUpToTime = c.seen;
    f->disabled = c.disabled;
    f->hasNewItems = c.hasNew;
    f->downloadFailed = c.failed;
    EXPECT_EQ(feedListRowText(*f, &utf8), c.row);
    EXPECT_EQ(feedListRowStyle(*f), c.style) << c.row;
  }
  // Only F is in the chain at this point, and a null tag chooser lets it through, so the first
  // call yields F's row and the second an empty row with a nil label.
  fNewsFeeds source(root->firstLoadedFeed, nullptr, &utf8, db.get());
  GuiListRow row = source.call();
  EXPECT_EQ(feedOfListEntry(row.dataBox.get()), f);
  EXPECT_EQ(row.data, 0);
  EXPECT_TRUE(source.call().label.isNil());
  // A name and tags holding control bytes stay one cell each.
  newsFeed* controls = feed("Tab\tand\nline\r", ",a\tb,");
  // Tabs and line breaks inside a name or tag must not split the row into extra cells; the
  // expected text is the whole row after that cleaning.
  EXPECT_EQ(feedListRowText(*controls, &utf8), "Tab and line\ta b\t \tnone\t   0.0 days");
}

TEST_F(FeedListTest, OnlyARowShownFailedTellsItsLastFailure) {
  newsFeed* f = feed("F", "");
  EXPECT_EQ(feedRowHelp(f), "");
  noteFeedFailure(*f, "HTTP 404 Not Found");
  EXPECT_EQ(feedListRowStyle(*f), 8);
  const std::string help = feedRowHelp(f);
  // Only the first 35 characters are compared, so the text after the opening parenthesis is not
  // pinned.
  EXPECT_EQ(help.substr(0, 35), "Last failure: HTTP 404 Not Found (2") << help;
  f->downloadFailed = false;  // a later update went through; the reason stays for the Info window
  EXPECT_EQ(feedRowHelp(f), "");
  EXPECT_EQ(feedRowHelp(nullptr), "");
}

// News and news fold into one chooser row whose style ORs both feeds' bits, while the feed test
// itself matches tags case by case, so choosing News shows Big but not Small.
TEST_F(FeedListTest, TagChooserNarrowsTheFeedList) {
  feed("A", ",a,");
  feed("BC", ",b,c,");
  feed("AB", ",ab,");
  feed("Big", ",News,")->hasNewItems = true;
  feed("Small", ",news,");
  feed("None", nullptr);
  rebuildTagChooser(tagList, *root, &utf8);
  fNewsFeeds all(root->firstLoadedFeed, nullptr, &utf8, db.get());
  feedList.addEntries(all);
  EXPECT_EQ(guiListLabels(tagList), (std::vector<std::string>{"a", "ab", "b", "c", "News"}));
  tagList.cursor_gotoEnd();
  EXPECT_EQ(tagList.cursor_getStyle(), kTagHasNewItems);  // ORed over both spellings
  EXPECT_EQ(feedNames(), (std::vector<std::string>{"A", "AB", "BC", "Big", "None", "Small"}));

  select(tagList, {"a", "b"});
  refresh();
  // AB is left out: its tag ab is not a.
  EXPECT_EQ(feedNames(), (std::vector<std::string>{"A", "BC"}));
  EXPECT_EQ(selectedOf(tagList), (std::vector<std::string>{"a", "b"}));  // kept across the refresh
  select(tagList, {"News"});
  refresh();
  EXPECT_EQ(feedNames(), (std::vector<std::string>{"Big"}));  // the test itself is case-sensitive

  select(tagList, {});
  root->firstLoadedFeed->nextLoadedFeed->tags = Str(",c,");  // BC loses b
  // The cached tags are cleared so that the changed tag text is read again on the refresh.
  root->firstLoadedFeed->nextLoadedFeed->clearTagsCache();
  refresh();
  EXPECT_EQ(guiListLabels(tagList), (std::vector<std::string>{"a", "ab", "c", "News"}));
  EXPECT_EQ(feedNames().size(), 6u);
}

// The feeds are named after their tags; every case starts with all four tags selected, so a
// restore must clear the selection first.
TEST_F(FeedListTest, SavedTagSelection) {
  for (const char* tags : {",a,", ",b,", ",c,", ",d,"}) feed(tags, tags);
  rebuildTagChooser(tagList, *root, &utf8);
  struct {
    const char* saved;
    bool restored;
    std::vector<std::string> selected;
  } cases[] = {
      {nullptr, false, {}},
      {"A,c", true, {"a", "c"}},
      {"b,gone,d", true, {"b"}},  // a vanished tag ends the restore
      {"c,a", true, {"c"}},       // the search goes on after the previous hit
      {"d", true, {"d"}},
  };
  for (const auto& c : cases) {
    select(tagList, {"a", "b", "c", "d"});
    root->rootText5 = Str(c.saved);
    EXPECT_EQ(restoreTagSelection(tagList, *root), c.restored) << (c.saved ? c.saved : "NIL");
    EXPECT_EQ(selectedOf(tagList), c.selected) << (c.saved ? c.saved : "NIL");
  }
}

// The filter and download-date gadgets follow a single selected feed; the summary and updates
// ticks follow the shown item's feed when there is one, otherwise that selected feed.
TEST_F(FeedListTest, FeedOptionGadgets) {
  newsFeed* rss = feed("R", nullptr);
  rss->filter = Str("iraq");
  rss->summaryIsContents = true;
  newsFeed* twitter = feed("T", nullptr, "Twitter");
  twitter->notUpdates = true;
  feed("F", nullptr, "Facebook");
  fNewsFeeds all(root->firstLoadedFeed, nullptr, &utf8, db.get());
  feedList.addEntries(all);
  newsItem* tweet = item(addItem(twitter, "tweet"), twitter);

  cGuiTick summary("s"), updates("u"), downloadDate("d");
  cGuiString filter("");
  struct {
    std::vector<std::string> selected;
    newsItem* shown;
    const char* filterText;
    bool filterOn, summaryState, summaryOn, updatesState, updatesOn;
  } cases[] = {
      {{"R"}, nullptr, "iraq", true, true, true, false, false},
      {{"T"}, nullptr, "", true, false, false, true, true},
      {{"F"}, nullptr, "", true, false, false, false, false},
      {{"R", "T"}, nullptr, "", false, false, false, false, false},
      {{"R", "F"}, tweet, "", false, false, false, true, true},  // the ticks follow the shown item
      {{}, nullptr, "", false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selected.empty() ? "none" : c.selected.front() + std::to_string(c.selected.size()));
    select(feedList, c.selected);
    showFeedOptions(*db, c.shown, feedList, &summary, &updates, &filter, &downloadDate);
    EXPECT_EQ(filter.infoText().view(), c.filterText);
    EXPECT_EQ(!filter.infoDisabled(), c.filterOn);
    EXPECT_EQ(!downloadDate.infoDisabled(), c.filterOn);
    EXPECT_EQ(summary.getState(), c.summaryState);
    EXPECT_EQ(!summary.infoDisabled(), c.summaryOn);
    EXPECT_EQ(updates.getState(), c.updatesState);
    EXPECT_EQ(!updates.infoDisabled(), c.updatesOn);
  }
  // The item loaded for the shown-item case is unloaded before the fixture ends.
  db->unloadObject(tweet);
}

// A typed tag that differs from a known tag only in spelling renames it on the other feeds; new
// matches no known tag and changes nothing.
TEST_F(FeedListTest, TypedSpellingReachesEveryFeed) {
  newsFeed* edited = feed("E", ",news,");
  newsFeed* other = feed("O", ",x,news,");
  newsFeed* third = feed("T", ",Sport,");
  std::unique_ptr<cStringSpace> before = getAllFeedUserTags(*root, &utf8);
  unifyTagSpelling("NEWS,sport,new", edited, *before, *db, *root, &utf8);
  EXPECT_EQ(other->tags.view(), ",x,NEWS,");
  EXPECT_EQ(third->tags.view(), ",sport,");
  EXPECT_EQ(edited->tags.view(), ",news,");  // the edited feed keeps what its dialog stored
}

// An update's row-by-row refresh leaves both lists as the whole refresh
// does: feeds change one or two at a time (dates, flags, names) while their
// names and dates tie, tags are chosen and the user sorts and selects.
TEST_F(FeedListTest, RowByRowRefreshEqualsTheWholeOne) {
  // A fixed seed makes each run make the same changes, so a failing step can be traced again.
  std::mt19937 rng(8121);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const bigTime base = pTime::DateTimeToBigTime(2017, 6, 18, 10, 0, 0);
  const char* tagTexts[] = {nullptr, ",a,", ",b,", ",a,b,"};
  std::vector<newsFeed*> feeds;
  // Names from 7 values and dates from 3 values make many rows tie, which tests that both
  // refreshes order tied rows the same way.
  for (int i = 0; i < 40; i++) {
    newsFeed* f = feed(("F" + std::to_string(pick(7))).c_str(), tagTexts[pick(4)]);
    f->newestItemTime = base + 60 * pick(3);
    f->seenUpToTime = base + 60 * pick(3);
    feeds.push_back(f);
  }
  // This second pair only ever gets the whole refresh and is the reference that the first pair is
  // compared with.
  cGuiList wholeTags{nullptr, 1, "Tag"}, wholeFeeds{nullptr, 5, nullptr};
  wholeTags.initMultiSelect(true, true);
  wholeTags.setSortByColumn(0, false);
  wholeFeeds.initMultiSelect(true, true);
  wholeFeeds.setSortByUser(2, true);
  feedList.setSortByUser(2, true);
  for (auto [tags, list] : {std::pair{&tagList, &feedList}, std::pair{&wholeTags, &wholeFeeds}}) {
    rebuildTagChooser(*tags, *root, &utf8);
    fNewsFeeds all(root->firstLoadedFeed, nullptr, &utf8, db.get());
    list->addEntries(all);
  }
  // Rows compare by label, style, selection, mark and feed, and rowsOf adds the cursor position,
  // so the cursor must end up in the same place as well.
  struct Row {
    std::string label;
    int32_t style;
    bool selected, marked;
    const newsFeed* feed;
    bool operator==(const Row&) const = default;
  };
  auto rowsOf = [](cGuiList& list) {
    std::vector<Row> rows;
    for (int32_t i = 0; i < list.infoCount(); i++) {
      const auto* r = list.infoEntryAt(i);
      rows.push_back({r->label.str(), r->style, r->selected, r->marked, feedOfListEntry(r->dataBox.get())});
    }
    return std::pair{rows, list.cursor_infoPosition()};
  };
  // A new FeedListRefresh has done no whole refresh yet, so its first refresh rebuilds everything
  // and records the rank and chooser bits.
  std::optional<FeedListRefresh> rowByRow;
  for (int step = 0; step < 400; step++) {
    SCOPED_TRACE("step " + std::to_string(step));
    // Both pairs get the same tag choice, title click and selection, so they leave this block
    // showing the same rows.
    if (step % 50 == 0) {  // the user between updates: tags, a sort, a selection; a new update
      rowByRow.emplace(feedList, tagList, *db, &utf8, *root);
      const std::vector<std::string> chosen[] = {{}, {"a"}, {"b"}, {"a", "b"}};
      const int c = pick(4), column = pick(5), name = pick(7);
      for (auto [tags, list] : {std::pair{&tagList, &feedList}, std::pair{&wholeTags, &wholeFeeds}}) {
        select(*tags, chosen[c]);
        refreshTagChooserAndFeedList(*list, *tags, *db, &utf8, *root);
        list->titleClick(column);
        select(*list, {"F" + std::to_string(name)});
        list->cursor_gotoStart();
        list->cursor_gotoNext(name);
      }
    }
    // One step in eight changes two feeds; if both picks hit the same feed, changed() keeps it
    // once and the row-by-row path still runs.
    for (int n = pick(8) == 0 ? 2 : 1; n > 0; n--) {
      newsFeed* f = feeds[pick(40)];
      switch (pick(6)) {
        case 0: f->newestItemTime = base + 60 * pick(3); break;
        case 1: f->seenUpToTime = base + 60 * pick(3); break;
        case 2: f->hasNewItems = !f->hasNewItems; break;
        case 3: f->downloadFailed = !f->downloadFailed; break;
        // The cached name is cleared so that the new title reaches the row text.
        case 4: f->title = Str("F" + std::to_string(pick(7))), f->nameCache = Str(); break;
        default: f->downloadLength = 8640 * pick(3); break;
      }
      rowByRow->changed(f);
    }
    rowByRow->refresh();
    refreshTagChooserAndFeedList(wholeFeeds, wholeTags, *db, &utf8, *root);
    // ASSERT stops at the first step where the lists differ, so the trace names that step.
    ASSERT_EQ(rowsOf(feedList), rowsOf(wholeFeeds));
    ASSERT_EQ(rowsOf(tagList), rowsOf(wholeTags));
  }
}

}  // namespace
}  // namespace bw
