// app/shell_update.h - shell mode: `brindlework UpdateAll` updates every
// enabled feed without a window and reports on the console.
//
// Invariants:
//   1. Feeds are updated one at a time in ascending order of their head
//      item's date (feeds without items first; ties keep the order of the
//      chain of loaded feeds). Disabled feeds are neither fetched nor
//      mentioned.
//   2. Each feed that fails gets one line on standard error, as it fails:
//      its name, its address and the reason in words. At the end one
//      summary line goes to standard output ("Updated 37 feeds: 412 new
//      items; 3 failed.").
//   3. Progress ("Updating feed 3 of 37: name") is shown only when standard
//      error is a terminal, on one line rewritten in place and cleared
//      before any other text; to files and pipes no progress and no escape
//      sequence is written.
//   4. Ctrl-C ends the download in progress (that feed counts as not
//      updated; one being parsed is finished and stored), the rest are
//      skipped, and the update ends with "Update cancelled by user.\n" and
//      the summary; the run then writes and backs up the database as usual.
//   5. With no feed at all the run says "No feeds to update." and ends as
//      usual (exit 0); feeds that are all disabled make "Updated 0 feeds".
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "core/charset.h"
#include "database/soup_database.h"
#include "news/add_update_feed.h"
#include "news/news_objects.h"

namespace bw {

struct ShellUpdateSummary {
  int32_t feeds = 0;     // updated or failed (a cancelled one is neither)
  int64_t newItems = 0;
  int32_t failed = 0;
  bool cancelled = false;
};

ShellUpdateSummary shell_updateAll(cJournaledIndexedObjectSoupDatabase& db, newsRoot& root);

// The summary line, without its line end.
std::string shellSummaryLine(const ShellUpdateSummary& summary);
// The line that tells a failed feed, without its line end; outside text
// with its control bytes shown as "?", and the password of an address
// ("http://name:password@host/") as "***", so a log of the run holds none.
std::string shellFailureLine(std::string_view name, std::string_view url, const AddUpdateResult& result);
// url with the password of its user information written "***".
std::string withoutPassword(std::string_view url);

// Updates one enabled feed; its result's failure tells a failed feed.
using ShellFeedUpdate = std::function<AddUpdateResult(cJournaledIndexedObjectSoupDatabase&, newsRoot&,
                                                      const cEncoding&, newsFeed&)>;
// Tests replace the update of one feed (empty: the program's own).
void setShellFeedUpdateForTesting(ShellFeedUpdate update);
// Where the failure lines and the progress go (NIL: stderr), and whether
// that stream counts as a terminal (tests; otherwise isatty decides).
void setShellReportStreamForTesting(std::FILE* stream, bool terminal);

}  // namespace bw
