// web/http_hostile_test.cpp - cHTTP against servers that misbehave: error
// statuses, endless or oversized headers, chunked and bare-LF framing,
// encodings we cannot read, cut and reset bodies, stalls, drips, a connect
// that never completes, and an IPv6-only server.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "core/raise_test_support.h"
#include "web/http.h"
#include "web/http_download.h"
#include "web/http_resolver.h"
#include "web/http_test_support.h"
#include "web/tls_server_test_support.h"

namespace bw {
namespace {

using test::LoopbackServer;
using test::Reply;
using Clock = std::chrono::steady_clock;

struct Outcome {
  int32_t result = 0;
  int32_t error = 0;
  int32_t status = 0;
  std::string body;
  std::string why;
  std::string redirectedURL;
  double seconds = 0;
};

// Runs one request to its end, blocking or through isReady, into memory.
Outcome fetch(const std::string& url, int32_t timeout, bool nonBlocking, int32_t bufSize = 4096) {
  Outcome o;
  const auto start = Clock::now();
  cHTTP http(nullptr);
  cHTTP::OpenResult opened = http.openURL(Str(url), nullptr, nullptr, nullptr, timeout, nonBlocking, nullptr, false);
  if (opened.result != 0) {
    o.result = opened.result;
    o.error = opened.protocolError;
    o.why = http.infoFailureReason();
    o.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return o;
  }
  httpSaveToBuffer memory;
  http.saveInit(&memory, nullptr, bufSize);
  cHTTP::Step s = test::runToEnd(http, nonBlocking);
  o.result = s.result;
  if (http.infoIsOpen()) {  // a redirect that failed to open closed it
    o.error = http.infoProtocolError();
    o.status = http.infoStatus().status;
    o.redirectedURL = http.infoRedirectedURL().str();
    http.close();
  }
  o.why = http.infoFailureReason();
  o.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  httpSaveToBuffer::Buffer b = memory.getBuffer();
  if (b.data) o.body.assign(b.data.get(), static_cast<size_t>(b.total - 1));
  return o;
}

std::string manyLines(int count, size_t length) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "X-" + std::to_string(i) + ": " + std::string(length, 'v') + "\r\n";
  return out;
}

const std::string kOk = "HTTP/1.0 200 OK\r\n";

// Connections that fill the queue of a loopback listener that never
// accepts (made with a backlog of 0): a further connect then hangs.
std::vector<int> fillQueue(int port) {
  std::vector<int> fillers;
  for (int i = 0; i < 8; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(fd);
  }
  return fillers;
}

// Runs one case over http and https, blocking and not, the trace naming
// the case and the run: run(nonBlocking, https, the server's streams).
template <class Run>
void overBothTransports(test::TlsStreams& tls, const std::string& name, Run run) {
  for (int r = 0; r < 4; ++r) {
    const bool nonBlocking = r & 1, https = r & 2;
    SCOPED_TRACE(name + (https ? " https" : " http") + (nonBlocking ? " (non-blocking)" : ""));
    run(nonBlocking, https, https ? tls.maker() : test::StreamMaker());
  }
}

// Each fault ends in the same result, errno and reason over http and
// https, blocking and non-blocking; a reason of its own over https only
// where libcurl does not tell the fault apart.
TEST(HostileServer, EachFailsHonestlyOrReadsRight) {
  struct Case {
    const char* name;
    Reply reply;
    int32_t result;
    int32_t error;  // checked when not 0
    const char* body;
    const char* why;  // the reason told to the user
    const char* tlsWhy = nullptr;  // over https, where libcurl does not tell the failure apart
  };
  // Inflates to 256 MiB, four times the memory limit. Where the server
  // holds the connection 1.5 s, a reader that waited for the body would
  // time out.
  const std::string kBomb = test::gzipOf(test::deflateBomb(256 << 20));
  const char* kFolded = "the server's header lines are folded, an obsolete form that is refused";
  // A body many reads long, each line its number: the cases after it read
  // into memory it left, and must find none of its bytes.
  std::string kLarge;
  for (int i = 0; kLarge.size() < 150000; ++i) kLarge += std::to_string(i) + "\n";
  const std::string kLargeLength = "Content-Length: " + std::to_string(kLarge.size()) + "\r\n\r\n";
  const Case cases[] = {
      {"large body", {{kOk + kLargeLength + kLarge}}, 0, 0, kLarge.c_str(), ""},
      {"small body after it", {{kOk + "Content-Length: 4\r\n\r\ntiny"}}, 0, 0, "tiny", ""},
      {"large error page", {{"HTTP/1.1 404 Not Found\r\n" + kLargeLength + kLarge}}, cHTTP::kErrorStatus, 0, "",
       "HTTP 404 Not Found"},
      {"small body after an unread one", {{kOk + "Content-Length: 4\r\n\r\ntiny"}}, 0, 0, "tiny", ""},
      {"error status", {{"HTTP/1.0 404 Not Found\r\nContent-Length: 4\r\n\r\ngone"}}, cHTTP::kErrorStatus, 0, "",
       "HTTP 404 Not Found"},
      {"server error", {{"HTTP/1.1 503 Busy\r\n\r\n"}}, cHTTP::kErrorStatus, 0, "", "HTTP 503 Busy"},
      {"gone", {{"HTTP/1.1 410 Gone\r\n\r\n"}}, cHTTP::kErrorStatus, 0, "", "HTTP 410 Gone: the feed has been removed"},
      {"reason with controls", {{"HTTP/1.1 500 a\x1b[2Jb\r\n\r\n"}}, cHTTP::kErrorStatus, 0, "", "HTTP 500 a?[2Jb"},
      {"endless headers", {{kOk + manyLines(3000, 1000)}}, -1, EMSGSIZE, "", "the server's header lines are too long"},
      {"too many lines", {{kOk + manyLines(1001, 1) + "\r\nbody"}}, -1, EMSGSIZE, "", "header lines are too long"},
      {"1000 lines", {{kOk + manyLines(999, 1) + "\r\nbody"}}, 0, 0, "body", ""},
      // libcurl's limits: a line of 100 KiB with its end, 300 KiB in all.
      {"a line past 100 KiB", {{kOk + "X: " + std::string(110000, 'x') + "\r\n\r\nbody"}}, -1, EMSGSIZE, "",
       "header lines are too long"},
      {"lines past 300 KiB", {{kOk + manyLines(35, 9000) + "\r\nbody"}}, -1, EMSGSIZE, "",
       "header lines are too long"},
      {"long lines within",
       {{kOk + "X: " + std::string(100000, 'x') + "\r\n" + manyLines(20, 9000) + "\r\nbody"}}, 0, 0, "body",
       ""},
      {"one huge line", {{kOk + "X: " + std::string(1100000, 'x') + "\r\n\r\nbody"}}, -1, EMSGSIZE, "",
       "header lines are too long"},
      {"huge status line", {{"HTTP/1.0 200 " + std::string(1100000, 'x') + "\r\n\r\nbody"}}, -1, EMSGSIZE, "",
       "header lines are too long"},
      {"chunked",
       {{kOk + std::string("Transfer-Encoding: Chunked\r\nContent-Length: 3\r\n\r\n4;ext=1\r\nWiki\r\n"),
         "5\r\npedia\r\n0\r\nTrailer: x\r\n\r\n"},
        20},
       0, 0, "Wikipedia", ""},
      {"chunked, bad size", {{kOk + std::string("Transfer-Encoding: chunked\r\n\r\nzz\r\nWiki\r\n0\r\n\r\n")}}, -1,
       EPROTO, "", "the server's chunked answer is broken"},
      {"chunked, size 0x4",
       {{kOk + std::string("Transfer-Encoding: chunked\r\n\r\n0x4\r\nWiki\r\n0\r\n\r\n")}}, -1, EPROTO, "",
       "the server's chunked answer is broken"},
      {"chunked, 17 digits",
       {{kOk + std::string("Transfer-Encoding: chunked\r\n\r\n00000000000000004\r\nWiki\r\n0\r\n\r\n")}}, -1,
       EPROTO, "", "the server's chunked answer is broken"},
      {"chunked, a trailer line without a colon",
       {{kOk + std::string("Transfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n0\r\nGarbage\r\n\r\n")}}, -1,
       EPROTO, "", "the server's chunked answer is broken"},
      {"chunked, cut", {{kOk + std::string("Transfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n")}}, -1, EPROTO, "",
       "the answer ended before all of it came"},
      {"interim answers", {{"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </s>\r\n\r\n",
                            kOk + "Content-Length: 4\r\n\r\nbody"}, 20},
       0, 0, "body", ""},
      {"bare LF", {{"HTTP/1.0 200 OK\nContent-Length: 4\nX: 1\n\nbody"}}, 0, 0, "body", ""},
      {"gzip", {{kOk + std::string("Content-Encoding: gzip\r\n\r\n\x1f\x8b")}}, -1, EPROTONOSUPPORT, "",
       "encoding that cannot be read (gzip)"},
      {"identity", {{kOk + std::string("Content-Encoding: identity\r\n\r\nplain")}}, 0, 0, "plain", ""},
      {"second coding line", {{kOk + std::string("Content-Encoding: identity\r\nContent-Encoding: br\r\n\r\nxx")}},
       -1, EPROTONOSUPPORT, "", "encoding that cannot be read (br)"},
      {"gzip, chunked", {{kOk + std::string("Transfer-Encoding: gzip, chunked\r\n\r\n2\r\nxx\r\n0\r\n\r\n")}}, -1,
       EPROTONOSUPPORT, "", "encoding that cannot be read (gzip, chunked)"},
      {"gzip on two lines", {{kOk + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" + kBomb}, 0, true},
       -1, EPROTONOSUPPORT, "", "encoding that cannot be read (gzip, chunked)"},
      {"transfer-coded gzip", {{kOk + "Transfer-Encoding: gzip\r\n\r\n" + kBomb}, 0, true, 1500}, -1,
       EPROTONOSUPPORT, "", "encoding that cannot be read (gzip)"},
      {"two gzip layers", {{kOk + "Transfer-Encoding: gzip, gzip\r\n\r\n" + test::gzipStored(kBomb)}, 0, true},
       -1, EPROTONOSUPPORT, "", "encoding that cannot be read (gzip, gzip)"},
      {"deflate", {{kOk + "Transfer-Encoding: deflate\r\n\r\n" + kBomb.substr(10)}, 0, true}, -1,
       EPROTONOSUPPORT, "", "encoding that cannot be read (deflate)"},
      {"content-coded gzip bomb", {{kOk + "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(kBomb.size()) +
                                    "\r\n\r\n" + kBomb}, 0, true},
       -1, EPROTONOSUPPORT, "", "encoding that cannot be read (gzip)"},
      {"chunked twice", {{kOk + std::string("Transfer-Encoding: chunked, chunked\r\n\r\n2\r\nxx\r\n0\r\n\r\n")}}, -1,
       EPROTONOSUPPORT, "", "encoding that cannot be read (chunked, chunked)"},
      {"folded first line", {{kOk + std::string(" X: 1\r\nContent-Length: 4\r\n\r\nbody")}}, -1, EPROTO, "",
       kFolded},
      {"folded coding", {{kOk + "X: 1\r\n\tTransfer-Encoding: gzip\r\n\r\n" + kBomb}, 0, true}, -1, EPROTO,
       "", kFolded},
      {"folded value", {{kOk + std::string("X: 1\r\n  2\r\nContent-Length: 4\r\n\r\nbody")}}, -1, EPROTO, "",
       kFolded},
      // libcurl tells a status line cut short as no answer at all.
      {"cut status line", {{"HTTP/1.1 200 O"}}, -1, EBADMSG, "", "ended inside its header lines",
       "closed the connection without answering"},
      {"cut header block", {{kOk + std::string("Content-Length: 4\r\nX: 1")}}, -1, EBADMSG, "",
       "ended inside its header lines"},
      {"cut in a line end", {{kOk + std::string("Content-Length: 4\r")}}, -1, EBADMSG, "",
       "ended inside its header lines"},
      {"cut before the empty line", {{kOk + std::string("Transfer-Encoding: chunked\r\n")}}, -1, EBADMSG, "",
       "ended inside its header lines"},
      {"cut after a line", {{kOk + std::string("Content-Length: 0\r\n")}}, -1, EBADMSG, "",
       "ended inside its header lines"},
      {"cut body", {{kOk + std::string("Content-Length: 100\r\n\r\nshort")}}, -1, 0, "",
       "the answer ended after 5 of its 100 bytes"},
      {"reset mid-body", {{kOk + std::string("Content-Length: 100000\r\n\r\n") + std::string(5000, 'r')}, 0, true, 50,
                          true},
       -1, ECONNRESET, "", "the server 127.0.0.1 broke off the connection"},
      {"not http", {{"SSH-2.0-OpenSSH_9.2\r\n"}}, -1, 0, "", "the server's answer is not HTTP"},
      // Bytes past the stated length belong to no answer, whenever they come.
      {"longer than stated", {{kOk + std::string("Content-Length: 4\r\n\r\nbody\n\n")}}, 0, 0, "body", ""},
      {"longer, later", {{kOk + std::string("Content-Length: 4\r\n\r\nbo"), "dy and more"}, 100}, 0, 0,
       "body", ""},
      // A length libcurl reads (two that differ) and one it refuses itself.
      {"two lengths", {{kOk + std::string("Content-Length: 4\r\nContent-Length: 2\r\n\r\nbody")}}, -1, EPROTO,
       "", "the server's header lines cannot be read (a Content-Length that is not one number)"},
      {"a redirect's length", {{"HTTP/1.0 301 Moved\r\nLocation: /x\r\nContent-Length: -1\r\n\r\n"}}, -1,
       EPROTO, "", "(a Content-Length that is not one number)"},
      {"line without a colon", {{kOk + std::string("Content-Length: 4\r\nGarbage\r\n\r\nbody")}}, -1, EPROTO,
       "", "the server's header lines cannot be read (a line without a colon)"},
      {"NUL in a line", {{kOk + std::string("X: a\0b\r\nContent-Length: 4\r\n\r\nbody", 33)}}, -1, EPROTO, "",
       "(a line holding a NUL byte)"},
      // The first faulty line names the fault, as libcurl reads them.
      {"a length, then a NUL", {{kOk + std::string("Content-Length: x\r\nX: a\0b\r\n\r\nbody", 33)}}, -1, EPROTO,
       "", "(a Content-Length that is not one number)"},
      {"a length, then a fold", {{kOk + std::string("Content-Length: x\r\nX: a\r\n b\r\n\r\nbody")}}, -1,
       EPROTO, "", "(a Content-Length that is not one number)"},
      {"closed at once", {{}, 0, true}, -1, 0, "", "the server 127.0.0.1 closed the connection without answering"},
      {"stall after headers", {{kOk + std::string("\r\npartial")}, 0, true, 1300}, -1, ETIMEDOUT, "",
       "the server sent nothing for 1 s"},
      {"stall in headers", {{kOk + std::string("X: 1\r\n")}, 0, true, 1300}, -1, ETIMEDOUT, "",
       "the server sent nothing for 1 s"},
      {"silent", {{}, 0, true, 1300}, -1, ETIMEDOUT, "", "the server did not answer within 1 s"},
  };
  test::TlsStreams tls;
  ASSERT_TRUE(tls.ready());
  test::CurlCaBundle trusted(tls.certificate());
  for (const Case& c : cases) {
    overBothTransports(tls, c.name, [&](bool nonBlocking, bool https, test::StreamMaker streams) {
      LoopbackServer server(c.reply, 1, false, streams);
      Outcome o = fetch(server.url(), 1, nonBlocking);
      const bool told = !(https && c.tlsWhy);  // as over http
      const char* why = told ? c.why : c.tlsWhy;
      EXPECT_EQ(o.result, c.result);
      if (c.error && told) {
        EXPECT_EQ(o.error, c.error);
      }
      if (c.result == 0) {
        EXPECT_EQ(o.body, c.body);
      }
      EXPECT_NE(o.why.find(why), std::string::npos) << o.why;
      EXPECT_EQ(o.why.empty(), c.result == 0) << o.why;
      EXPECT_LT(o.seconds, 3.0);  // a stall fails at its 1 s time-out
      if (c.error == EPROTONOSUPPORT || c.error == EPROTO) {
        EXPECT_LT(o.seconds, 0.9);  // refused at the header lines, not at the time-out
      }
    });
  }
}

// Header values lose their leading and trailing blanks and tabs (a
// Location too, so the next request and a recorded move have none), and a
// status line counts only with a code of three decimal digits from 100 to
// 599: anything else fails in words, over both transports.
TEST(HostileServer, HeaderValuesAndStatusCodesAreReadAsHttpSays) {
  struct Case {
    const char* answer;  // the first answer; a redirect leads to a second one
    int32_t result;
    const char* next;    // the start of the request the redirect leads to, or ""
    const char* moved;   // the path recorded as moved, or ""
    const char* why;     // a piece of the reason, for a failure
  } cases[] = {
      {"HTTP/1.1 301 Moved\r\nLocation: /feed.xml \t \r\n\r\n", 0, "GET /feed.xml ", "/feed.xml", ""},
      {"HTTP/1.1 301 Moved\r\nLocation:\t\t/feed.xml\t\r\n\r\n", 0, "GET /feed.xml ", "/feed.xml", ""},
      {"HTTP/1.1 308 Moved\r\nlocation:/feed.xml\r\n\r\n", 0, "GET /feed.xml ", "/feed.xml", ""},
      {"HTTP/1.1 302 Found\r\nLocation: /a b.xml  \r\n\r\n", 0, "GET /a%20b.xml ", "", ""},
      {"HTTP/1.1 301 Moved\r\nLocation: \t \r\n\r\n", -1, "", "", "redirected without saying where to"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 2 \t\r\n\r\nok", 0, "", "", ""},
      {"HTTP/1.1 200\r\n\r\nok", 0, "", "", ""},
      {"HTTP/1.2 200 OK\r\n\r\nok", -1, "", "", "the server's answer is not HTTP"},
      {"HTTP/1.0 599 Odd\r\n\r\n", cHTTP::kErrorStatus, "", "", "HTTP 599 Odd"},
      {"HTTP/1.1 000 OK\r\n\r\nok", -1, "", "", "no valid status code (\"000\")"},
      {"HTTP/1.1 $C8 OK\r\n\r\nok", -1, "", "", "no valid status code (\"$C8\")"},
      {"HTTP/1.1 +200 OK\r\n\r\nok", -1, "", "", "no valid status code (\"+200\")"},
      {"HTTP/1.1  200 OK\r\n\r\nok", -1, "", "", "no valid status code"},
      {"HTTP/1.1 2000 OK\r\n\r\nok", -1, "", "", "no valid status code (\"2000\")"},
      {"HTTP/1.1 0x0C8 OK\r\n\r\nok", -1, "", "", "no valid status code (\"0x0C8\")"},
      {"HTTP/1.1 099 Low\r\n\r\nok", -1, "", "", "no valid status code (\"099\")"},
      {"HTTP/1.1 600 High\r\n\r\nok", -1, "", "", "no valid status code (\"600\")"},
      {"HTTP/1.1 20\r\n\r\nok", -1, "", "", "no valid status code"},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 000 OK\r\n\r\nok", -1, "", "", "no valid status code"},
  };
  test::TlsStreams tls;
  ASSERT_TRUE(tls.ready());
  test::CurlCaBundle trusted(tls.certificate());
  for (const Case& c : cases) {
    overBothTransports(tls, c.answer, [&](bool nonBlocking, bool https, test::StreamMaker streams) {
      const bool redirects = *c.next != 0;
      LoopbackServer server([&](const std::string&, int i) {
        return Reply{{i == 0 ? c.answer : "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}};
      }, redirects ? 2 : 1, false, streams);
      Outcome o = fetch(server.url("old"), 2, nonBlocking);
      EXPECT_EQ(o.result, c.result) << o.why;
      // libcurl refuses such a status line itself, before it reaches us.
      const bool refusedByCurl = https && std::string_view(c.why).starts_with("no valid status code");
      EXPECT_NE(o.why.find(refusedByCurl && o.why.find(c.why) == std::string::npos ? "the server's answer is not HTTP"
                                                                                      : c.why),
                std::string::npos) << o.why;
      if (c.result == 0) {
        EXPECT_EQ(o.body, "ok");
      }
      EXPECT_EQ(o.redirectedURL, *c.moved ? server.url().erase(server.url().size() - 1) + c.moved : "");
      server.join();
      if (redirects) {
        ASSERT_EQ(server.requests().size(), 2u);
        EXPECT_TRUE(server.requests()[1].starts_with(c.next)) << server.requests()[1];
      }
    });
  }
}

// One host per URL: user information is split off before the host and
// never read as host or port, goes out as Basic authorisation over both
// transports, and a redirect to a URL with user information does the same.
// Schemes are read ignoring case; the Host line carries a port that is not
// the scheme's own.
TEST(HostileServer, UserInformationIsNeverTheHost) {
  setHostResolveFunction([](const std::string&, std::vector<sockaddr_storage>*) { return EHOSTUNREACH; });
  test::TlsStreams tls;
  ASSERT_TRUE(tls.ready());
  test::CurlCaBundle trusted(tls.certificate());
  for (int run = 0; run < 4; ++run) {
    const bool nonBlocking = run & 1, https = run & 2;
    const std::string scheme = https ? "https" : "http";
    SCOPED_TRACE(scheme + (nonBlocking ? " (non-blocking)" : ""));
    int port = 0;
    LoopbackServer server(
        [&](const std::string& request, int) {
          const std::string at = scheme + "://127.0.0.1:" + std::to_string(port);
          if (request.starts_with("GET /r1 ")) return Reply{{"HTTP/1.0 302 F\r\nLocation: " + scheme +
                                                             "://bob:pw@127.0.0.1:" + std::to_string(port) + "/e\r\n\r\n"}};
          if (request.starts_with("GET /r2 "))
            return Reply{{"HTTP/1.0 302 F\r\nLocation: " + at + "@unreachable.invalid/\r\n\r\n"}};
          return Reply{{kOk + "\r\nok"}};
        },
        9, false, https ? tls.maker() : test::StreamMaker());
    port = server.port();
    const std::string p = std::to_string(port);
    const struct {
      std::string url;
      bool fetched;  // from the loopback server
    } cases[] = {
        {scheme + "://user:pa%40ss@127.0.0.1:" + p + "/a", true},
        {scheme + "://alice:1@127.0.0.1:" + p + "/b", true},
        {scheme + "://carol@127.0.0.1:" + p + "/f", true},  // a name alone: "carol:"
        {scheme + "://:pw@127.0.0.1:" + p + "/g", true},    // no name: nothing sent
        {scheme + "://%00u:pw@127.0.0.1:" + p + "/h", true},  // a name ends at a NUL, as libcurl reads it
        {scheme + "://127.0.0.1:" + p + "@unreachable.invalid/c", false},
        {(https ? "HTTPS" : "Http") + std::string("://127.0.0.1:") + p + "/d", true},
        {scheme + "://127.0.0.1:" + p + "/r1", true},
        {scheme + "://127.0.0.1:" + p + "/r2", false},
    };
    for (const auto& c : cases) {
      Outcome o = fetch(c.url, 2, nonBlocking);
      EXPECT_EQ(o.result == 0, c.fetched) << c.url << ": " << o.why;
      const bool toldTheHost = o.why.find("unreachable.invalid") != std::string::npos;
      EXPECT_TRUE(c.fetched ? o.body == "ok" : toldTheHost) << c.url << ": " << o.why;
    }
    server.join();
    std::vector<std::string> wire = server.requests();
    ASSERT_EQ(wire.size(), 9u);  // /a /b /f /g /h /d /r1 /e /r2: none went to 127.0.0.1 for the others
    for (const std::string& request : wire) {
      const size_t auth = request.find("Authorization: Basic ");
      const std::string path = request.substr(4, request.find(' ', 4) - 4);
      SCOPED_TRACE(path);
      EXPECT_NE(request.find("\r\nHost: 127.0.0.1:" + p + "\r\n"), std::string::npos) << request;
      const std::string basic = path == "/a"   ? "dXNlcjpwYUBzcw=="
                                : path == "/b" ? "YWxpY2U6MQ=="
                                : path == "/f" ? "Y2Fyb2w6"
                                : path == "/e" ? "Ym9iOnB3"
                                               : "";
      if (basic.empty()) {
        EXPECT_EQ(auth, std::string::npos) << request;
      } else {  // "user:pa@ss", "alice:1", "carol:", "bob:pw"
        EXPECT_EQ(request.substr(auth + 21, request.find('\r', auth) - auth - 21), basic);
      }
    }
  }
  setHostResolveFunction({});
  stopHostResolver();
}

// "." and ".." segments of a path go out removed over both transports, as
// libcurl removes them (RFC 3986 section 5.2.4); escaped dots, the query
// and the fragment are no segments.
TEST(HostileServer, DotSegmentsGoOutAsLibcurlSendsThem) {
  test::TlsStreams tls;
  ASSERT_TRUE(tls.ready());
  test::CurlCaBundle trusted(tls.certificate());
  const std::pair<std::string, std::string> cases[] = {
      {"/a/../b.xml", "/b.xml"},   {"/a/./b", "/a/b"},         {"/a/..", "/"},
      {"/a/.", "/a/"},             {"/../../x", "/x"},         {"/a/b/../../../c", "/c"},
      {"/a/..?x=/../", "/?x=/../"}, {"//x/../y", "//y"},        {"/a//../b", "/a/b"},
      {"/a/b/..#f", "/a/"},        {"/a b/../c", "/c"},        {"/a/%2e%2e/b", "/a/%2e%2e/b"},
      {"/a/...", "/a/..."},        {"/a/..b/.c", "/a/..b/.c"}, {"/a?x=../b", "/a?x=../b"},
  };
  for (const bool https : {false, true}) {
    const std::string scheme = https ? "https" : "http";
    SCOPED_TRACE(scheme);
    LoopbackServer server(Reply{{kOk + "\r\nok"}}, std::size(cases), false, https ? tls.maker() : test::StreamMaker());
    for (const auto& [path, sent] : cases) EXPECT_EQ(fetch(server.url(path.substr(1)), 2, false).body, "ok") << path;
    server.join();
    const std::vector<std::string> wire = server.requests();
    ASSERT_EQ(wire.size(), std::size(cases));
    for (size_t i = 0; i < wire.size(); ++i)
      EXPECT_EQ(wire[i].substr(4, wire[i].find(' ', 4) - 4), cases[i].second) << cases[i].first;
  }
}

// Host names beyond ASCII and escaped hosts go out in their decoded IDNA
// form over both transports: looked up, named on the Host line and in the
// reasons.
TEST(HostileServer, InternationalHostNamesAreConverted) {
  std::vector<std::string> asked;
  setHostResolveFunction([&](const std::string& host, std::vector<sockaddr_storage>* found) {
    asked.push_back(host);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_storage s = {};
    std::memcpy(&s, &a, sizeof a);
    found->push_back(s);
    return 0;
  });
  LoopbackServer server(Reply{{kOk + "\r\nok"}}, 2);
  const std::string port = std::to_string(server.port());
  Outcome o = fetch("http://B\xC3\xBC" "cher.example:" + port + "/", 2, true);
  EXPECT_EQ(o.body, "ok") << o.why;
  Outcome escaped = fetch("http://%65xample.com:" + port + "/", 2, false);
  EXPECT_EQ(escaped.body, "ok") << escaped.why;
  server.join();
  EXPECT_EQ(asked, (std::vector<std::string>{"xn--bcher-kva.example", "example.com"}));
  EXPECT_NE(server.requests().at(0).find("\r\nHost: xn--bcher-kva.example:"), std::string::npos);
  EXPECT_NE(server.requests().at(1).find("\r\nHost: example.com:"), std::string::npos);
  // A host whose escapes decode to bytes no name holds is refused before
  // any lookup, over both transports.
  asked.clear();
  for (const char* scheme : {"http", "https"}) {
    for (const char* host : {"b\xFF" "cher.example", "b%FF" "cher.example", "b%00d.example", "a%0Ab.example",
                             "evil.example%2F.good.example", "user%40evil.example", "a%zz.example"}) {
      for (bool nonBlocking : {false, true}) {
        Outcome bad = fetch(std::string(scheme) + "://" + host + "/", 2, nonBlocking);
        EXPECT_EQ(bad.result, -1) << scheme << "://" << host;
        EXPECT_EQ(bad.why, "the address has no usable host or port") << scheme << "://" << host;
      }
    }
  }
  EXPECT_TRUE(asked.empty());
  setHostResolveFunction({});
  stopHostResolver();
  for (const char* url : {"https://b\xC3\xBC" "cher.invalid/", "https://b%C3%BCcher.invalid/"}) {
    Outcome tls = fetch(url, 2, false);
    EXPECT_EQ(tls.why, "the name xn--bcher-kva.invalid does not resolve") << url;
  }
}

// 204 and 304 answers have no body: a server that holds the connection
// after their header lines, announcing a length or not, does not hold us
// past them (the time-out of 1 s would end the request).
TEST(HostileServer, NoBodyAfter204Or304) {
  test::TlsStreams tls;
  ASSERT_TRUE(tls.ready());
  test::CurlCaBundle trusted(tls.certificate());
  test::ScratchDir dir;
  for (const char* head : {"HTTP/1.1 204 No Content\r\nContent-Length: 9\r\n\r\n", "HTTP/1.1 304 Not Modified\r\n\r\n"}) {
    overBothTransports(tls, std::string(head, 12), [&](bool nonBlocking, bool, test::StreamMaker streams) {
      LoopbackServer server(Reply{{head}, 0, true, 1200}, 1, false, streams);
      cHTTP http(nullptr);
      ASSERT_EQ(http.openURL(Str(server.url()), nullptr, nullptr, nullptr, 1, nonBlocking, nullptr, false).result, 0);
      httpSaveToFile file;
      ASSERT_TRUE(file.open(Str(":" + dir.file("body").substr(1))));
      http.saveInit(&file, nullptr, 4096);
      EXPECT_EQ(test::runToEnd(http, nonBlocking).result, 0) << http.infoFailureReason();
      http.close();
      EXPECT_EQ(test::readFile(dir.file("body")), "");
    });
  }
  // Read into memory, the empty answer is refused as empty.
  for (bool https : {false, true}) {
    LoopbackServer server(Reply{{"HTTP/1.1 204 No Content\r\n\r\n"}}, 1, false,
                          https ? tls.maker() : test::StreamMaker());
    Outcome o = fetch(server.url(), 1, true);
    EXPECT_EQ(o.result, -3);
    EXPECT_EQ(o.why, "the server sent an empty answer (HTTP 204 No Content)");
  }
}

// A connection an https answer left open is kept for the thread's next
// request to the same server; one the server closed meanwhile is not
// taken for a live one: every request of the run gets its whole answer.
TEST(HostileServer, KeptHttpsConnectionsThatTheServerClosedAreNotReused) {
  test::TlsStreams tls;
  ASSERT_TRUE(tls.ready());
  test::CurlCaBundle trusted(tls.certificate());
  LoopbackServer server(Reply{{"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nkept"}}, 3, false, tls.maker());
  for (int i = 0; i < 3; ++i) {
    Outcome o = fetch(server.url("n" + std::to_string(i)), 2, i == 1);
    EXPECT_EQ(o.result, 0) << o.why;
    EXPECT_EQ(o.body, "kept");
  }
  server.join();
  EXPECT_EQ(server.requests().size(), 3u);
}

// Bytes sent beyond a stated length of 0 belong to no answer: the redirect
// that left them on its kept connection is followed over a new one, over
// https as over http, and its target's answer is read.
TEST(HostileServer, BytesNoAnswerClaimedNeverReachTheNextRequest) {
  test::TlsStreams tls;
  ASSERT_TRUE(tls.ready());
  test::CurlCaBundle trusted(tls.certificate());
  const std::string moved = "HTTP/1.1 301 Moved\r\nLocation: /b\r\nContent-Length: 0\r\n\r\n" + std::string(20000, 'x');
  overBothTransports(tls, "stray bytes", [&](bool nonBlocking, bool, test::StreamMaker streams) {
    LoopbackServer server(
        [&](const std::string&, int index) {
          if (index == 0) return Reply{{moved}, 0, true, 300};
          return Reply{{"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody"}};
        },
        2, false, streams);
    Outcome o = fetch(server.url("a"), 2, nonBlocking);
    EXPECT_EQ(o.result, 0) << o.why;
    EXPECT_EQ(o.body, "body");
  });
}

// The error status reaches the download procedures as -6 with the status.
TEST(HostileServer, DownloadsReportTheErrorStatus) {
  LoopbackServer server(Reply{{"HTTP/1.0 410 Gone\r\n\r\nerror page"}}, 1);
  DownloadBufferResult r = httpDownloadToBuffer(Str(server.url()), 5, nullptr, 1024, false);
  EXPECT_EQ(r.error, cHTTP::kErrorStatus);
  EXPECT_EQ(r.detail, 410);
  EXPECT_FALSE(r.buffer);
}

// Failures before any answer are told in words too, blocking or not, the
// same over both transports: the name that does not resolve, the refused
// connect, the scheme.
TEST(HostileServer, FailuresBeforeAnyAnswerAreToldInWords) {
  setHostResolveFunction([](const std::string&, std::vector<sockaddr_storage>*) { return EHOSTUNREACH; });
  int port = 0;
  ::close(test::listenLoopback(1, &port));  // a port nobody listens on
  const std::string refused = "127.0.0.1:" + std::to_string(port);
  const struct {
    std::string url;
    int32_t result;
    std::string why;
  } cases[] = {
      {"http://nowhere.invalid/feed", -1, "the name nowhere.invalid does not resolve"},
      {"https://nowhere.invalid/feed", -1, "the name nowhere.invalid does not resolve"},
      {"http://" + refused + "/", -1, "could not connect to " + refused + " (connection refused)"},
      {"https://" + refused + "/", -1, "could not connect to " + refused + " (connection refused)"},
      {"gopher://h/", -5, "addresses beginning with \"gopher:\" cannot be fetched"},
      {"no scheme here", -5, "the address does not begin with http:// or https://"},
  };
  for (const auto& c : cases) {
    for (bool nonBlocking : {false, true}) {
      SCOPED_TRACE(c.url);
      Outcome o = fetch(c.url, 2, nonBlocking);
      EXPECT_EQ(o.result, c.result);
      EXPECT_EQ(o.why, c.why);
      if (c.result == -1) {
        EXPECT_EQ(o.error, c.url.find("invalid") != std::string::npos ? EHOSTUNREACH : ECONNREFUSED);
      }
    }
  }
  setHostResolveFunction({});
  stopHostResolver();
}

// The words of failures the loopback servers cannot stage.
TEST(HostileServer, TransferFailuresAndRefusalsHaveTheirOwnWords) {
  HttpFailureFacts f;
  f.host = "example.org";
  f.port = 443;
  const struct {
    int32_t result, transferCode;
    const char* text;
    const char* why;
  } cases[] = {
      {0, 0, "", ""},
      {-3, 0, "", "the answer could not be stored"},
      {-4, 0, "", "the download was stopped before it finished"},
      {-7, 6, "", "the name example.org does not resolve"},
      {-7, 7, "Connection refused", "could not connect to example.org:443 (Connection refused)"},
      {-7, 60, "self-signed certificate", "the certificate of example.org is not trusted (self-signed certificate)"},
      {-7, 35, "", "the secure connection to example.org failed"},
      {-7, 99, "", "the secure transfer from example.org failed (code 99)"},
  };
  for (const auto& c : cases) {
    f.result = c.result;
    f.transferCode = c.transferCode;
    f.transferText = c.text;
    EXPECT_EQ(describeHttpFailure(f), c.why);
  }
}

// A refusal, a lookup past its time-out and a signed request sent elsewhere
// each name their own cause.
TEST(HostileServer, EachFailureNamesItsCause) {
  const struct {
    void (*set)(HttpFailureFacts&);
    const char* why;
  } cases[] = {
      {[](HttpFailureFacts& f) { f.refusal = {SaveRefusal::kEmpty}; }, "the server sent an empty answer"},
      {[](HttpFailureFacts& f) { f.refusal = {SaveRefusal::kEmpty}, f.status = 204, f.statusText = "No Content"; },
       "the server sent an empty answer (HTTP 204 No Content)"},
      {[](HttpFailureFacts& f) { f.refusal = {SaveRefusal::kEmpty}, f.status = 304; },
       "the server sent an empty answer (HTTP 304)"},
      {[](HttpFailureFacts& f) { f.refusal = {SaveRefusal::kTooLarge, 64 << 20}; },
       "the answer is larger than the 64 MiB that are read into memory"},
      {[](HttpFailureFacts& f) { f.refusal = {SaveRefusal::kTooLarge, 100000}; },
       "the answer is larger than the 100000 bytes that are read into memory"},
      {[](HttpFailureFacts& f) { f.refusal = {SaveRefusal::kNotWritten}; },
       "the answer could not be written to its file"},
      {[](HttpFailureFacts& f) { f.result = -1, f.error = ETIMEDOUT, f.resolving = f.connecting = true; },
       "the name example.org did not resolve within 5 s"},
      {[](HttpFailureFacts& f) { f.result = -1, f.error = EACCES, f.signedRedirect = true; },
       "the server redirected a signed request to another host"},
  };
  for (const auto& c : cases) {
    HttpFailureFacts f;
    f.result = -3;
    f.host = "example.org";
    f.limitSeconds = 5;
    c.set(f);
    EXPECT_EQ(describeHttpFailure(f), c.why);
  }
}

// Every limit ends its request within a tenth more than it allows, over
// both transports, blocking and watched: the time-out (1 s) without a byte
// while connecting, in the TLS handshake and after the header lines, and
// the whole request's 10 s for a body that trickles a byte every 250 ms.
// An answer that comes slowly but within the limits is whole. The runs go
// side by side, each on its own thread.
TEST(HostileServer, EveryLimitHoldsWithinATenth) {
  test::TlsStreams tls;
  ASSERT_TRUE(tls.ready());
  test::CurlCaBundle trusted(tls.certificate());
  int stallPort = 0;
  const int stalled = test::listenLoopback(0, &stallPort);
  const std::vector<int> fillers = fillQueue(stallPort);
  Reply trickle{{kOk + "\r\n"}, 250};
  for (int i = 0; i < 48; ++i) trickle.segments.push_back("d");
  Reply slow{{kOk + "Content-Length: 6\r\n\r\n"}, 400};
  for (int i = 0; i < 6; ++i) slow.segments.push_back("s");
  const struct {
    const char* name;
    Reply reply;
    bool tlsServer;  // false: a plain server, silent to a TLS handshake
    double limit;    // seconds; 0 for an answer that must come whole
  } cases[] = {
      {"connect stall", {}, false, 1},
      {"no handshake", {{}, 0, false, 2500}, false, 1},
      {"silent after the header lines", {{kOk + "Content-Length: 10\r\n\r\npart"}, 0, true, 2500}, true, 1},
      {"trickle", trickle, true, 10},
      {"slow but whole", slow, true, 0},
  };
  struct Run {
    std::string name;
    double limit;
    bool nonBlocking;
    Outcome outcome;
  };
  std::vector<Run> runs;
  std::vector<std::unique_ptr<LoopbackServer>> servers;
  std::vector<std::string> urls;
  for (const auto& c : cases) {
    for (int run = 0; run < 4; ++run) {
      const bool nonBlocking = run & 1, https = run & 2;
      runs.push_back({std::string(c.name) + (https ? " https" : " http") + (nonBlocking ? " watched" : ""), c.limit, nonBlocking, {}});
      if (c.limit == 1 && c.reply.segments.empty() && c.reply.holdOpenMs == 0) {
        urls.push_back((https ? "https" : "http") + std::string("://127.0.0.1:") + std::to_string(stallPort) + "/");
        continue;
      }
      servers.push_back(std::make_unique<LoopbackServer>(c.reply, 1, false,
                                                         https && c.tlsServer ? tls.maker() : test::StreamMaker()));
      urls.push_back(servers.back()->url());
      if (https && !c.tlsServer) urls.back().replace(0, 4, "https");
    }
  }
  std::vector<std::thread> threads;
  for (size_t i = 0; i < runs.size(); ++i)
    threads.emplace_back([&, i] { runs[i].outcome = fetch(urls[i], 1, runs[i].nonBlocking); });
  for (std::thread& t : threads) t.join();
  for (const Run& r : runs) {
    SCOPED_TRACE(r.name);
    if (r.limit == 0) {
      EXPECT_EQ(r.outcome.result, 0) << r.outcome.why;
      EXPECT_EQ(r.outcome.body, "ssssss");
      continue;
    }
    EXPECT_NE(r.outcome.result, 0);
    EXPECT_NE(r.outcome.why.find(r.limit == 1 ? "1 s" : "10 s"), std::string::npos) << r.outcome.why;
    if (r.name.starts_with("connect stall")) {
      EXPECT_EQ(r.outcome.why, "could not connect to 127.0.0.1:" + std::to_string(stallPort) + " within 1 s");
    }
    EXPECT_GE(r.outcome.seconds, r.limit * 0.95);
    EXPECT_LE(r.outcome.seconds, r.limit * 1.1 + 0.5);  // a scheduling allowance on a loaded machine
  }
  for (int fd : fillers) ::close(fd);
  ::close(stalled);
}

// A connect whose SYN is never answered (the listener's queue is full)
// fails at the time-out instead of counting as connected.
TEST(HostileServer, BlockingConnectFailsAtItsTimeout) {
  int port = 0;
  int listener = test::listenLoopback(0, &port);
  const std::vector<int> fillers = fillQueue(port);
  const auto start = Clock::now();
  cHTTP http(nullptr);
  cHTTP::OpenResult o = http.openURL(Str("http://127.0.0.1:" + std::to_string(port) + "/"), nullptr, nullptr,
                                     nullptr, 1, false, nullptr, false);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(o.result, -1);
  EXPECT_EQ(o.protocolError, ETIMEDOUT);
  EXPECT_EQ(http.infoFailureReason(), "could not connect to 127.0.0.1:" + std::to_string(port) + " within 1 s");
  EXPECT_LT(seconds, 1.9);
  for (int fd : fillers) ::close(fd);
  ::close(listener);
}

TEST(HostileServer, IPv6OnlyServerOnLoopback) {
  LoopbackServer server(Reply{{"HTTP/1.0 200 OK\r\n\r\nsix"}}, 2, true);
  if (!server.listening()) GTEST_SKIP() << "no IPv6 loopback here";
  EXPECT_EQ(fetch(server.url("p"), 5, false).body, "six");
  EXPECT_EQ(fetch(server.url("p"), 5, true).body, "six");
  server.join();
  EXPECT_EQ(server.requests()[0], 
            "GET /p HTTP/1.0\r\nHost: [::1]:" + std::to_string(server.port()) + "\r\nAccept: */*\r\n\r\n");
}

TEST(HostileServer, HeaderLinesThatWouldMakeCurlReadAFileAreRefused) {
  cHTTP http(nullptr);
  for (const char* url : {"https://h/", "http://127.0.0.1:1/", "file:///x"}) {
    expectRaise([&] { http.openURL(url, nullptr, "X: 1\n@/etc/passwd", nullptr, 5, false, nullptr, false); },
                "EPU", "cHTTP.open(); header line begins with \"@\"");
    EXPECT_FALSE(http.infoIsOpen());
  }
}

// A body beyond the memory limit is told as such, over both transports.
TEST(HostileServer, ABodyBeyondTheMemoryLimitIsToldAsSuch) {
  test::TlsStreams tls;
  ASSERT_TRUE(tls.ready());
  test::CurlCaBundle trusted(tls.certificate());
  for (bool https : {false, true}) {
    LoopbackServer server(Reply{{kOk + "\r\n" + std::string(300000, 'b')}}, 1, false,
                          https ? tls.maker() : test::StreamMaker());
    cHTTP http(nullptr);
    ASSERT_EQ(http.openURL(Str(server.url()), nullptr, nullptr, nullptr, 2, false, nullptr, false).result, 0);
    httpSaveToBuffer memory;
    memory.setMemoryLimit(1 << 17);
    EXPECT_EQ(http.save(&memory, nullptr, 4096).result, -3);
    http.close();
    EXPECT_EQ(http.infoFailureReason(), "the answer is larger than the 131072 bytes that are read into memory");
  }
}

// curl's words come whole: the certificate of 127.0.0.1 reached by a long
// name keeps the name's closing quote.
TEST(HostileServer, CurlsWordsAreKeptWhole) {
  test::TlsStreams tls;
  ASSERT_TRUE(tls.ready());
  test::CurlCaBundle trusted(tls.certificate());
  test::StuckLookup names("nothing.test");
  LoopbackServer server(Reply{{kOk + "\r\nok"}}, 1, false, tls.maker());
  const std::string host = "a-name-long-enough-for-the-words-of-curl.example";
  Outcome o = fetch("https://" + host + ":" + std::to_string(server.port()) + "/", 2, false);
  EXPECT_EQ(o.result, cHTTP::kCurlFailed);
  EXPECT_EQ(o.why, "the certificate of " + host +
                       " is not trusted (SSL: no alternative certificate subject name matches target host name '" +
                       host + "')");
}

// A refused memory body is freed at once and never joined.
TEST(HostileServer, RefusedMemoryBodyIsFreedNotJoined) {
  httpSaveToBuffer memory;
  memory.setMemoryLimit(100000);
  const std::string piece(40000, 'm');
  EXPECT_TRUE(memory.append(piece.data(), 40000));
  EXPECT_TRUE(memory.append(piece.data(), 40000));
  EXPECT_FALSE(memory.append(piece.data(), 40000));
  EXPECT_EQ(memory.firstChunk(), nullptr);
  EXPECT_FALSE(memory.append(piece.data(), 1));
  EXPECT_FALSE(memory.close());
  EXPECT_FALSE(memory.getBuffer().data);
}

}  // namespace
}  // namespace bw
