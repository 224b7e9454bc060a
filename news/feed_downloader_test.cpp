// news/feed_downloader_test.cpp - downloadXML's protocol: its own client,
// misuse, the memory destination and the parse-failure fields.
#include "news/feed_downloader.h"

#include <gtest/gtest.h>

#include "news/feed_items_reader.h"
#include "news/feed_update_test_support.h"

namespace bw::testing_news {
namespace {

using Downloader = FeedUpdateTest;

// Drives a downloader that is open and was given saveInit(TRUE, ...): the first saveAppend passes
// TRUE to supply the destination and every later one passes FALSE. It waits on the request before
// each step, so infoHTTP must be non-NIL. It loops until a step fails or finishes and returns that
// last step.
DownloadStep runDownload(downloadXML& d) {
  DownloadStep s;
  bool first = true;
  do {
    d.infoHTTP()->isReady(1000);
    s = d.saveAppend(first, nullptr);
    first = false;
  } while (s.failed == 0 && !s.finished);
  return s;
}

TEST_F(Downloader, OpensClosesAndReopensOnItsOwnClient) {
  server.putFeed("/a.xml", rssFeed(1, 1));
  server.putFeed("/bad.xml", "<rss version=\"2.0\"><channel></rss>");
  downloadXML d;
  // No request is held before the first open.
  EXPECT_EQ(d.infoHTTP(), nullptr);
  // The body is malformed (channel never closed), yet open succeeds: the document is only read in
  // getDocument.
  ASSERT_EQ(d.open(server.url("/bad.xml"), nullptr, false).failed, 0);
  // Kept so the reopen below can check that the same own client is reused.
  cHTTP* own = d.infoHTTP();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(d.infoURL().str(), server.url("/bad.xml"));
  expectRaise([&] { d.open(server.url("/a.xml"), nullptr, false); }, "EMU",
              "downloadXML.open(); previous call was never closed");
  d.saveInit(true, nullptr, kFeedBufferSize);
  // The transfer itself finishes; the malformed body shows only as kind 4 from getDocument.
  EXPECT_TRUE(runDownload(d).finished);
  FeedDocument doc = d.getDocument(false);
  EXPECT_EQ(doc.kind, kFeedParseFailed);
  d.close();
  EXPECT_EQ(d.infoHTTP(), nullptr);
  // The failure survives close and is reset by the next open.
  ParseFailure f = d.infoParseFailure();
  EXPECT_EQ(f.text.str(), "<rss version=\"2.0\"><channel></rss>");
  // The reader reported the line where reading failed.
  EXPECT_GT(f.line, 0);

  ASSERT_EQ(d.open(server.url("/a.xml"), nullptr, false).failed, 0);
  // Reopening after close with NIL reuses the client made by the first open.
  EXPECT_EQ(d.infoHTTP(), own);
  EXPECT_TRUE(d.infoParseFailure().text.isNil());
  EXPECT_EQ(d.infoParseFailure().line, -1);
  // The destination made at saveInit; saveAppend then supplies none.
  d.saveInit(false, nullptr, kFeedBufferSize);
  DownloadStep s;
  // Every step passes FALSE, since saveInit(FALSE, ...) already made the destination.
  do {
    d.infoHTTP()->isReady(1000);
    s = d.saveAppend(false, nullptr);
  } while (s.failed == 0 && !s.finished);
  ASSERT_TRUE(s.finished);
  doc = d.getDocument(false);
  ASSERT_NE(doc.document, nullptr);
  EXPECT_EQ(doc.kind, kFeedOk);
  d.close();

  // A failed open leaves the downloader closed.
  DownloaderOpen bad = d.open("gopher://127.0.0.1/", nullptr, false);
  EXPECT_EQ(bad.failed, kFeedDownloadFailed);
  // errorCode carries cHTTP::openURL's own result for the unsupported scheme.
  EXPECT_NE(bad.errorCode, 0);
  EXPECT_EQ(d.infoHTTP(), nullptr);
}

// A document of kItemsTakenFromBytes or more has its items read while it is
// read, the item elements left without children; a smaller one is read
// whole.
TEST_F(Downloader, LargeDocumentsHaveTheirItemsTaken) {
  // Each item is 4056 bytes and the header 44, so 259 items bring the large document to 1050548
  // bytes, just past kItemsTakenFromBytes (1048576). The small one holds a single item.
  const std::string item = "<item><title>t</title><description>" + std::string(4000, 'x') + "</description></item>";
  std::string large = "<rss version=\"2.0\"><channel><title>c</title>";
  while (large.size() < static_cast<size_t>(kItemsTakenFromBytes)) large += item;
  server.putFeed("/large.xml", large + "</channel></rss>");
  server.putFeed("/small.xml", "<rss version=\"2.0\"><channel><title>c</title>" + item + "</channel></rss>");
  for (const char* path : {"/large.xml", "/small.xml"}) {
    SCOPED_TRACE(path);
    const bool taken = std::string(path) == "/large.xml";
    downloadXML d;
    ASSERT_EQ(d.open(server.url(path), nullptr, false).failed, 0);
    d.saveInit(true, nullptr, kFeedBufferSize);
    ASSERT_TRUE(runDownload(d).finished);
    FeedDocument doc = d.getDocument(false);
    d.close();
    ASSERT_NE(doc.document, nullptr);
    // An item reader comes back only for the large document.
    EXPECT_EQ(doc.items != nullptr, taken);
    const webDataNode* channel = doc.document->head()->getFirstChild();
    ASSERT_NE(channel->findChild("item", nullptr, nullptr, nullptr), nullptr);
    // A taken item keeps its element but not its title and description; in the small document the
    // item still has its children.
    EXPECT_EQ(channel->findChild("item", nullptr, nullptr, nullptr)->getFirstChild() == nullptr, taken);
  }
}

TEST_F(Downloader, CallbacksWithTheWrongFlagAreRefused) {
  server.putFeed("/a.xml", rssFeed(1, 1));
  downloadXML d;
  ASSERT_EQ(d.open(server.url("/a.xml"), nullptr, false).failed, 0);
  fHttpSaveCallback callback;
  // A callback with doNotSupplyDestYet TRUE is refused.
  expectRaise([&] { d.saveInit(true, &callback, kFeedBufferSize); }, "EMU",
              "downloadXML.saveInit(); callback supplied when doNotSupplyDestYet=TRUE");
  d.saveInit(true, nullptr, kFeedBufferSize);
  // After a valid saveInit, a callback with supplyDestNow FALSE is refused too.
  expectRaise([&] { d.saveAppend(false, &callback); }, "EMU",
              "downloadXML.saveAppend(); callback supplied when supplyDestNow=FALSE");
}

}  // namespace
}  // namespace bw::testing_news
