// news/feed_links.cpp - resolveFeedLink and feedLinkBase.
#include "news/feed_links.h"

#include <string_view>
#include <vector>

#include "core/string_procs.h"
#include "web/url.h"

namespace bw {
namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether text starts with a scheme and its ":" (a letter, then letters,
// digits, "+", "-" or ".").
bool hasScheme(std::string_view text) {
  // A scheme must start with a letter, so "/a:b" or "1x:y" has none.
  if (text.empty() || !isLetter(text[0])) return false;
  for (char c : text.substr(1)) {
    // The first ':' after only allowed characters ends the scheme. Any other character before it,
    // such as '/' in "a/b:c", means no scheme, and text with no ':' at all falls through to false.
    if (c == ':') return true;
    if (!isLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

}  // namespace

std::vector<Str> xmlBasesAt(const webDataNode& at, const cEncoding& utf8) {
  std::vector<Str> bases;
  // Walks from `at` up to the top, so the list holds the link's own xml:base first; elements
  // without one add nothing.
  for (const webDataNode* n = &at; n; n = n->getParent()) {
    Str base = n->getAttribute("xml:base", &utf8, false);
    if (!base.isNil()) bases.push_back(std::move(base));
  }
  return bases;
}

Str feedLinkBase(const std::vector<Str>& bases, Text documentURL) {
  Str base = documentURL.isNil() ? Str() : Str(documentURL.view());
  for (auto b = bases.rbegin(); b != bases.rend(); ++b) {
    const std::string_view text = trimmedBlanks(b->view());
    if (hasScheme(text)) {
      base = Str(text);
    } else if (!base.isNil()) {
      Str resolved = resolveReference(base, Text(text));
      if (!resolved.isNil()) base = std::move(resolved);
    }
  }
  return base;
}

Str feedLinkBase(const webDataNode& at, Text documentURL, const cEncoding& utf8) {
  return feedLinkBase(xmlBasesAt(at, utf8), documentURL);
}

Str resolveFeedLink(Str link, const std::vector<Str>& bases, Text documentURL) {
  if (link.isNil()) return link;
  const std::string_view text = trimmedBlanks(link.view());
  // An absolute link is taken as written, but for the blanks around it,
  // which an indented attribute or element may hold.
  if (text.empty() || hasScheme(text)) {
    // With no blanks trimmed, the original Str is returned as it is.
    if (text.size() == link.view().size()) return link;
    return Str(text);
  }
  Str resolved = resolveReference(feedLinkBase(bases, documentURL), Text(text));
  // When resolution fails, the link comes back as given, blanks included.
  return resolved.isNil() ? link : resolved;
}

bool linkNeedsBase(const Str& link) {
  if (link.isNil()) return false;
  const std::string_view text = trimmedBlanks(link.view());
  return !text.empty() && !hasScheme(text);
}

Str resolveFeedLink(Str link, const webDataNode& at, Text documentURL, const cEncoding& utf8) {
  // Empty and absolute links need no base, so the ancestors are not walked for them.
  if (!linkNeedsBase(link)) return resolveFeedLink(std::move(link), {}, documentURL);
  return resolveFeedLink(std::move(link), xmlBasesAt(at, utf8), documentURL);
}

}  // namespace bw
