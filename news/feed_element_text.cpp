// news/feed_element_text.cpp - feedElementText, feedElementPlainText and
// namesSomething.
#include "news/feed_element_text.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "web/web_walk.h"
#include "web/xhtml_text.h"

namespace bw {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Appends text to out with one space between words of two pieces.
void appendWords(std::string& out, std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  if (text.empty()) return;
  if (!out.empty()) out += ' ';
  out.append(text);
}

}  // namespace

bool isCommentOrInstruction(const webDataNode& node) {
  const NodeText name = node.getName();
  return !name.isNil() && (name.view().starts_with("!--") || name.view().starts_with("?"));
}

bool namesSomething(const webDataNode* node, const cEncoding& utf8) {
  if (!node) return false;
  const NodeText raw = node->infoText();
  const char* text = raw.stored();
  if (!text) return false;
  // Most ids begin with a byte that is no blank, escape or section: they
  // name something as written, without a reading.
  const int32_t length = raw.length();
  int32_t at = 0;
  while (at < length && isBlank(text[at])) ++at;
  if (at == length) return false;
  if (text[at] != '&' && text[at] != '<') return true;
  const Str read = node->getText(&utf8, false);
  return !read.isNil() && !std::all_of(read.view().begin(), read.view().end(), isBlank);
}

FeedElementText feedElementText(webDataNode* node, const cEncoding& utf8) {
  if (!node) return {};
  webDataNode* child = node->getFirstChild();
  if (!child) return {node->getText(&utf8, true), false};
  for (webDataNode* c = child; c; c = c->getNext()) {
    if (!isCommentOrInstruction(*c) || c->getFirstChild()) return {xhtmlContentToString(*node), true};
  }
  // Only comments: the text around them, as written.
  std::string text(node->getText(&utf8, true).view());
  for (webDataNode* c = child; c; c = c->getNext()) text.append(c->getText(&utf8, true).view());
  return {Str(text), false};
}

Str feedElementPlainText(webDataNode* node, const cEncoding& utf8) {
  if (!node) return Str();
  if (!node->getFirstChild()) return node->getText(&utf8, true);
  std::string out;
  walkNodes<bool>(
      node, false,
      [&](webDataNode* n) {
        appendWords(out, n->getText(&utf8, true).view());
        return true;
      },
      [&](webDataNode* n, bool) {
        if (n != node) appendWords(out, n->getTextAfterEndTag(&utf8, true).view());
      });
  return Str(out);
}

}  // namespace bw
