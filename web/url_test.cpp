// web/url_test.cpp - the URL procedures, including a run over the WHATWG
// URL test corpus.
#include "web/url.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "web/web_corpus_test_support.h"

namespace bw {
namespace {

void expectParts(const URLParts& p, const char* scheme, const char* host, int32_t port, const char* path,
                 const char* fragment) {
  EXPECT_EQ(p.scheme, Str(scheme));
  EXPECT_EQ(p.host, Str(host));
  EXPECT_EQ(p.port, port);
  EXPECT_EQ(p.path, Str(path));
  EXPECT_EQ(p.fragment, Str(fragment));
}

TEST(SplitURL, TakesTheFourExamplesApart) {
  expectParts(splitURL("s://h:81/p/q?x#f", 0, nullptr), "s", "h", 81, "p/q?x", "f");
  expectParts(splitURL("s://h", 0, nullptr), "s", "h", -1, "", "");
  expectParts(splitURL("s://h#f/x", 0, nullptr), "s", "h", -1, "", "f/x");
  expectParts(splitURL("/p?x", 0, "s://h:81/old#g"), "s", "h", 81, "p?x", "");
}

TEST(SplitURL, MaskChoosesPartsAndPortsAreReadByTheNumberReader) {
  URLParts p = splitURL("s://h:8080/x", kURLHost, nullptr);
  expectParts(p, nullptr, "h", 8080, nullptr, nullptr);
  expectParts(splitURL("s://h:/x", kURLHost, nullptr), nullptr, "h:", -1, nullptr, nullptr);
  EXPECT_EQ(splitURL("s://h:$50/x", kURLHost, nullptr).port, 80);
  // Too large to read: out of range, never wrapped round to a small port.
  EXPECT_EQ(splitURL("s://h:4294967376/x", kURLHost, nullptr).port, INT32_MAX);
  EXPECT_EQ(splitURL("s://h:2147483647/x", kURLHost, nullptr).port, INT32_MAX);
  EXPECT_EQ(splitURL("s://h:65535/x", kURLHost, nullptr).port, 65535);
  // Root-relative with mask 7: scheme and host come from the base.
  expectParts(splitURL("/a", 7, "http://b.example:8/z"), "http", "b.example", 8, "a", nullptr);
}

TEST(SplitURL, MalformedAndQueryOnlySchemes) {
  expectParts(splitURL("no/scheme", 0, "s://h/"), nullptr, nullptr, -1, nullptr, nullptr);
  expectParts(splitURL("/p", 0, nullptr), nullptr, nullptr, -1, nullptr, nullptr);
  expectParts(splitURL("/p", 0, "nobase"), nullptr, nullptr, -1, nullptr, nullptr);
  expectParts(splitURL(nullptr, 0, nullptr), nullptr, nullptr, -1, nullptr, nullptr);
  // "://" inside a query still makes the text absolute.
  URLParts q = splitURL("/go?u=s://h", 0, "x://base/");
  EXPECT_EQ(q.scheme, Str("/go?u=s"));
  EXPECT_EQ(q.host, Str("h"));
}

// The authority ends at the first "/", "?" or "#"; user information runs
// to its last "@" and is never read as the host or the port.
TEST(SplitURL, UserInformationIsNeverTheHost) {
  struct {
    const char *url, *user, *host;
    int32_t port;
    const char* path;
  } cases[] = {
      {"http://127.0.0.1:28091@unreachable.invalid/", "127.0.0.1:28091", "unreachable.invalid", -1, ""},
      {"http://user:pass@host/f", "user:pass", "host", -1, "f"},
      {"http://alice:28091@127.0.0.1:9/x", "alice:28091", "127.0.0.1", 9, "x"},
      {"http://a@b@c:81/", "a@b", "c", 81, ""},
      {"http://u@[::1]:8/p", "u", "[::1]", 8, "p"},
      {"http://@h/", "", "h", -1, ""},
      {"http://h/p?mail=a@b", nullptr, "h", -1, "p?mail=a@b"},
      {"http://h?next=u@evil/", nullptr, "h", -1, "?next=u@evil/"},
      {"http://h#u@evil", nullptr, "h", -1, ""},
      {"http://h:81?q", nullptr, "h", 81, "?q"},
  };
  for (const auto& c : cases) {
    URLParts p = splitURL(c.url, 0, nullptr);
    EXPECT_EQ(p.userInfo, Str(c.user)) << c.url;
    EXPECT_EQ(p.host, Str(c.host)) << c.url;
    EXPECT_EQ(p.port, c.port) << c.url;
    EXPECT_EQ(p.path, Str(c.path)) << c.url;
  }
  // A root-relative link keeps the base's whole authority.
  URLParts r = splitURL("/n", 0, "https://u:p@h:8/o");
  EXPECT_EQ(r.userInfo, Str("u:p"));
  EXPECT_EQ(r.host, Str("h"));
  EXPECT_FALSE(isSameHost("http://good.example@evil.example/", "http://good.example/"));
}

TEST(AsciiHostName, ConvertsNamesBeyondAscii) {
  EXPECT_EQ(asciiHostName("Example.COM"), "Example.COM");
  EXPECT_EQ(asciiHostName("b\xC3\xBC" "cher.example"), "xn--bcher-kva.example");
  EXPECT_EQ(asciiHostName("B\xC3\x9C" "CHER.example"), "xn--bcher-kva.example");
  EXPECT_EQ(asciiHostName("\xE4\xBE\x8B\xE3\x81\x88.jp"), "xn--r8jz45g.jp");
  EXPECT_EQ(asciiHostName("fa\xC3\x9F.de"), "xn--fa-hia.de");  // not "fass.de"
  EXPECT_EQ(asciiHostName("b\xFF" "cher.example"), std::nullopt);  // not UTF-8
}

// Escapes in a host are decoded before the name is converted; a host whose
// decoded bytes are no name is refused, never passed on to be looked up.
TEST(AsciiHostName, DecodesEscapesAndRefusesWhatIsNoName) {
  const struct {
    const char* host;
    std::optional<std::string> ascii;
  } cases[] = {
      {"%65xample.com", "example.com"},
      {"%45XAMPLE.com", "EXAMPLE.com"},
      {"b%C3%BCcher.example", "xn--bcher-kva.example"},
      {"b%c3%bccher.example", "xn--bcher-kva.example"},
      {"b%C3\xBC" "cher.example", "xn--bcher-kva.example"},  // half escaped
      {"[::1]", "[::1]"},
      {"[fe80::1%25eth0]", "[fe80::1%25eth0]"},
      {"[::1 ]", std::nullopt},  // a literal is kept as written, without the bytes no host holds
      {"[::1\\x]", std::nullopt},
      {"[::\xFF]", std::nullopt},
      {"b%00d.example", std::nullopt},
      {"a%0Ab.example", std::nullopt},
      {"a%7Fb.example", std::nullopt},
      {"a%20b.example", std::nullopt},
      {"evil.example%2F.good.example", std::nullopt},
      {"user%40evil.example", std::nullopt},
      {"a%3Fb", std::nullopt},
      {"a%23b", std::nullopt},
      {"a%5Cb", std::nullopt},
      {"a%2541.example", std::nullopt},  // "%" again after one decoding
      {"b%FF" "cher.example", std::nullopt},  // not UTF-8
      {"b%C3" "cher.example", std::nullopt},  // a cut sequence
      {"a%4", std::nullopt},
      {"a%zz.example", std::nullopt},
      {"evil.example\xEF\xBC\x8F" "good.example", std::nullopt},  // a full-width "/"
      {"a\xEF\xBC\x85" "41b.example", std::nullopt},             // a full-width "%"
      {"a\x01" "b", std::nullopt},
      {"a b", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(asciiHostName(c.host), c.ascii) << c.host;
}

TEST(JoinURL, LeavesOutNilPartsAndClipsThePort) {
  EXPECT_EQ(joinURL("s", "h", -1, "p", ""), Str("s://h/p"));
  EXPECT_EQ(joinURL("s", "h", 81, "p", "f"), Str("s://h:81/p#f"));
  EXPECT_EQ(joinURL("s", "h", 1234567, "p", nullptr), Str("s://h:12345/p"));
  EXPECT_EQ(joinURL(nullptr, "h", -1, nullptr, nullptr), Str("://h/"));
}

TEST(ResolveRelativeURL, AbsoluteRootAndFolderRelativeLinks) {
  EXPECT_TRUE(resolveRelativeURL("http://a/b", "http://c/", true).isNil());
  EXPECT_EQ(resolveRelativeURL("http://a", "http://c/", false), Str("http://a/"));
  EXPECT_EQ(resolveRelativeURL("http://a/b#", nullptr, false), Str("http://a/b"));
  EXPECT_EQ(resolveRelativeURL("/feed.xml", "https://site:8443/blog/post", true),
            Str("https://site:8443/feed.xml"));
  EXPECT_EQ(resolveRelativeURL("rss.xml", "http://site/blog/post?x=1", true), Str("http://site/blog/rss.xml"));
  EXPECT_EQ(resolveRelativeURL("?page=2", "http://site/blog/list?page=1", true),
            Str("http://site/blog/list?page=2"));
  EXPECT_EQ(resolveRelativeURL("#top", "http://site/a#x", true), Str("http://site/a#top"));
  // Dot segments go from folder-relative links; a network-path link keeps
  // only the base's scheme; IPv6 hosts keep their brackets.
  struct {
    const char *link, *base, *want;
  } cases[] = {
      {"../x", "http://s:81/a/b/c", "http://s:81/a/x"},
      {"./y/../z?q=../1#f", "http://s/a/b", "http://s/a/z?q=../1#f"},
      {"../../../..", "http://s/a/b", "http://s/"},
      {"c/.", "http://s/a/b", "http://s/a/c/"},
      {"//other:8/p", "https://s/a", "https://other:8/p"},
      {"/r", "http://[::1]:8080/a", "http://[::1]:8080/r"},
      {"http://[::1]/z", "http://s/", "http://[::1]/z"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveRelativeURL(c.link, c.base, false), Str(c.want)) << c.link;
  expectParts(splitURL("http://[::1]:81/p", 0, nullptr), "http", "[::1]", 81, "p", "");
  expectParts(splitURL("http://[fe80::1]/p", 0, nullptr), "http", "[fe80::1]", -1, "p", "");
}

// RFC 3986 section 5.4's normal and abnormal examples against its base,
// then the cases the program meets in feeds and Location headers.
TEST(ResolveReference, TheRfcExamplesAndWhatServersSend) {
  struct {
    const char *ref, *want;
  } rfc[] = {
      {"g:h", "g:h"}, {"g", "http://a/b/c/g"}, {"./g", "http://a/b/c/g"}, {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"}, {"//g", "http://g"}, {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"}, {"g#s", "http://a/b/c/g#s"}, {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"}, {"g;x", "http://a/b/c/g;x"}, {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"}, {".", "http://a/b/c/"}, {"./", "http://a/b/c/"}, {"..", "http://a/b/"},
      {"../", "http://a/b/"}, {"../g", "http://a/b/g"}, {"../..", "http://a/"}, {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      // Abnormal: more ".." than folders, dots inside names, dot segments
      // in the query and fragment (kept), and a strict "http:g".
      {"../../../g", "http://a/g"}, {"../../../../g", "http://a/g"}, {"/./g", "http://a/g"},
      {"/../g", "http://a/g"}, {"g.", "http://a/b/c/g."}, {".g", "http://a/b/c/.g"}, {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"}, {"./../g", "http://a/b/g"}, {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"}, {"g/../h", "http://a/b/c/h"}, {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"}, {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"}, {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"}, {"http:g", "http:g"},
  };
  for (const auto& c : rfc) EXPECT_EQ(resolveReference("http://a/b/c/d;p?q", c.ref), Str(c.want)) << c.ref;

  struct {
    const char *base, *ref, *want;
  } ours[] = {
      // "://" in a query or path does not make a scheme.
      {"http://h:8/a/b", "/landing?next=http://x/y", "http://h:8/landing?next=http://x/y"},
      {"https://h/a/b", "go?u=s://h", "https://h/a/go?u=s://h"},
      {"https://h/a", "x/y:z", "https://h/x/y:z"},
      {"https://h/a", "1a:b", "https://h/1a:b"},
      // An authority with no path merges under "/"; an empty query stays.
      {"http://h", "f.xml", "http://h/f.xml"},
      {"http://h/p?", "#f", "http://h/p?#f"},
      {"http://h/p?q", "?", "http://h/p?"},
      {"HTTPS://H/a/b", "//o:1/./x/../y", "HTTPS://o:1/y"},
      {"http://[::1]:81/a/b", "c", "http://[::1]:81/a/c"},
      {"feed:https://h/x", "y", "feed:https://h/y"},
      // An absolute reference loses its dot segments too.
      {"http://h/", "s://o/a/../b/./c", "s://o/b/c"},
  };
  for (const auto& c : ours) EXPECT_EQ(resolveReference(c.base, c.ref), Str(c.want)) << c.base << " + " << c.ref;

  // Without any scheme there is nothing to resolve against.
  EXPECT_TRUE(resolveReference("/a/b", "c").isNil());
  EXPECT_TRUE(resolveReference(nullptr, "http://h/").isNil());
  EXPECT_TRUE(resolveReference("http://h/", nullptr).isNil());
  EXPECT_EQ(resolveReference("", "http://h/x"), Str("http://h/x"));
}

TEST(EncodeRawURL, EscapesOutsideTheSafeSet) {
  EXPECT_EQ(encodeRawURL("ab c", nullptr, false), Str("ab%20c"));
  EXPECT_TRUE(encodeRawURL("abc", nullptr, true).isNil());
  EXPECT_EQ(encodeRawURL("abc", nullptr, false), Str("abc"));
  EXPECT_EQ(encodeRawURL("\xE9", nullptr, false), Str("%E9"));
  EXPECT_EQ(encodeRawURL("a~b", nullptr, false), Str("a%7Eb"));
  EXPECT_EQ(encodeRawURL("a~b", "_.-~", false), Str("a~b"));
  EXPECT_EQ(encodeRawURL("Ladies + Gentlemen", "_.-~", false), Str("Ladies%20%2B%20Gentlemen"));
  EXPECT_EQ(encodeRawURL("\xE2\x98\x83", "_.-~", false), Str("%E2%98%83"));
  EXPECT_EQ(encodeRawURL("a/b=c&d", "_.-/&=", true).isNil(), true);
  EXPECT_TRUE(isSafeChar('~', "_.-~"));
  EXPECT_FALSE(isSafeChar('~', nullptr));
}

TEST(IsSameHost, IgnoresCaseButNotLabels) {
  EXPECT_TRUE(isSameHost("http://Example.COM/a", "https://example.com:8080/b"));
  EXPECT_FALSE(isSameHost("http://www.example.com/", "http://example.com/"));
  EXPECT_FALSE(isSameHost("nohost", "nohost"));
}

// --- A small JSON reader for the corpus (strings, null, arrays, objects).

struct Json {
  enum Kind { kNull, kString, kArray, kObject, kOther } kind = kNull;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> fields;
};

class JsonReader {
 public:
  explicit JsonReader(const std::string& s) : s_(s) {}
  Json value() {
    space();
    Json j;
    if (s_[i_] == '"') {
      j.kind = Json::kString;
      j.text = string();
    } else if (s_[i_] == '[') {
      j.kind = Json::kArray;
      ++i_;
      for (space(); s_[i_] != ']'; space()) {
        j.items.push_back(value());
        space();
        if (s_[i_] == ',') ++i_;
      }
      ++i_;
    } else if (s_[i_] == '{') {
      j.kind = Json::kObject;
      ++i_;
      for (space(); s_[i_] != '}'; space()) {
        std::string key = string();
        space();
        ++i_;  // ':'
        j.fields[key] = value();
        space();
        if (s_[i_] == ',') ++i_;
      }
      ++i_;
    } else {
      j.kind = s_.compare(i_, 4, "null") == 0 ? Json::kNull : Json::kOther;
      while (i_ < s_.size() && s_[i_] != ',' && s_[i_] != '}' && s_[i_] != ']') ++i_;
    }
    return j;
  }

 private:
  void space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
  }
  uint32_t hex4() {
    uint32_t v = static_cast<uint32_t>(std::stoul(s_.substr(i_, 4), nullptr, 16));
    i_ += 4;
    return v;
  }
  static void utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 63));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 63));
      out += static_cast<char>(0x80 | (c & 63));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 63));
      out += static_cast<char>(0x80 | ((c >> 6) & 63));
      out += static_cast<char>(0x80 | (c & 63));
    }
  }
  std::string string() {
    std::string out;
    ++i_;
    while (s_[i_] != '"') {
      char c = s_[i_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      char e = s_[i_++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          uint32_t c1 = hex4();
          if (c1 >= 0xD800 && c1 < 0xDC00 && s_.compare(i_, 2, "\\u") == 0) {
            i_ += 2;
            uint32_t c2 = hex4();
            c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
          }
          utf8(out, c1);
          break;
        }
        default: out += e;
      }
    }
    ++i_;
    return out;
  }
  const std::string& s_;
  size_t i_ = 0;
};

TEST(URLCorpus, WhatwgEntriesSplitWithoutCrashAndCanonicalHttpAgrees) {
  std::optional<std::string> corpus =
      readCorpusFile(std::string(BRINDLEWORK_TESTDATA_DIR) + "/url/urltestdata.json");
  if (!corpus) GTEST_SKIP() << "URL corpus not found under " << BRINDLEWORK_TESTDATA_DIR;
  std::string text = *corpus;
  Json root = JsonReader(text).value();
  ASSERT_EQ(root.kind, Json::kArray);
  int compared = 0;
  for (const Json& entry : root.items) {
    if (entry.kind != Json::kObject) continue;
    const std::string& input = entry.fields.at("input").text;
    const Json& base = entry.fields.at("base");
    Str baseText = base.kind == Json::kString ? Str(base.text) : Str();
    splitURL(Str(input), 0, baseText);
    resolveRelativeURL(Str(input), baseText, false);
    resolveRelativeURL(Str(input), baseText, true);

    auto href = entry.fields.find("href");
    if (href == entry.fields.end()) continue;  // a failure case
    const std::string& h = href->second.text;
    const std::string& protocol = entry.fields.at("protocol").text;
    if ((protocol != "http:" && protocol != "https:") || input != h) continue;
    const std::string& hostname = entry.fields.at("hostname").text;
    if (!hostname.empty() && hostname[0] == '[') continue;
    URLParts p = splitURL(Str(input), 0, nullptr);
    SCOPED_TRACE(input);
    EXPECT_EQ(p.host, Str(hostname));
    const std::string& user = entry.fields.at("username").text;
    const std::string& password = entry.fields.at("password").text;
    const bool hasUser = h.find('@') < h.find('/', protocol.size() + 2);
    EXPECT_EQ(p.userInfo, hasUser ? Str(password.empty() ? user : user + ":" + password) : Str());
    const std::string& port = entry.fields.at("port").text;
    EXPECT_EQ(p.port, port.empty() ? -1 : std::stoi(port));
    size_t hostEnd = h.find('/', protocol.size() + 2);
    size_t hash = h.find('#');
    std::string expected = h.substr(hostEnd, (hash == std::string::npos ? h.size() : hash) - hostEnd);
    EXPECT_EQ("/" + p.path.str(), expected);
    ++compared;
  }
  EXPECT_GT(compared, 20);
}

}  // namespace
}  // namespace bw
