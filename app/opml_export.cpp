// app/opml_export.cpp - the OPML document of the loaded feeds and the export
// dialog.
//
// The file, line by line (each ends with a line feed):
//   <?xml version="1.0" encoding="UTF-8"?>
//   <opml version="1.0">
//   \t<head>
//   \t\t<title>Feeds from Brindlework</title>
//   \t</head>
//   \t<body>
//   \t\t<outline type="rss" text="NAME" title="NAME" xmlUrl="ADDRESS"/>   (one per feed)
//   \t</body>
//   </opml>
// With no feed the body is "\t<body>\n\t\t</body>\n".
#include "app/opml_export.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/backup_rotation.h"
#include "app/modal_dialog.h"
#include "app/startup_data_folder.h"
#include "core/charset.h"
#include "core/exception.h"
#include "gui/host/core/gui_input_hosts.h"
#include "news/ui_seam.h"
#include "platform/dos.h"
#include "platform/dos_errors.h"
#include "platform/file.h"
#include "platform/native_path.h"
#include "platform/owned_names.h"
#include "platform/path.h"
#include "web/text_decoding.h"
#include "web/url.h"
#include "web/xml_writer.h"

namespace bw {
namespace {

// The name a document is written under before it takes its own.
constexpr char kTemporaryPrefix[] = "OPML_Export_";

// Whether the UTF-8 sequence of length bytes at s is a character XML
// holds: U+FFFE and U+FFFF are none.
bool isXmlCharacter(const unsigned char* s, size_t length) {
  return !(length == 3 && s[0] == 0xEF && s[1] == 0xBF && s[2] >= 0xBE);
}

// Converts a value into the writer's encoding, then escapes what an
// attribute value may not hold as it stands; a control byte that XML
// cannot hold at all (a name from a timeline may) is written as a blank,
// and in UTF-8 a byte of no well-formed sequence (a timeline's answer that
// was not UTF-8) or a character XML does not hold as U+FFFD, as the lists
// show them.
class OpmlEscapes : public webDecoder {
 public:
  Str decode(Text text, const cEncoding& from, const cEncoding& to, bool nilIfUnchanged) const override {
    Str converted = convertDocumentText(text, from, to);
    const bool utf8 = isUtf8Encoding(to);
    std::string out;
    std::string_view in = converted.view();
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
      char c = in[i];
      if (c == '<') out += "&lt;";
      else if (c == '>') out += "&gt;";
      else if (c == '&') out += "&amp;";
      else if (c == '"') out += "&quot;";
      else if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') out += ' ';
      else if (utf8 && c == '\xC2' && i + 1 < in.size() && in[i + 1] == '\xA0') out += "&#160;", ++i;
      else if (utf8 && static_cast<unsigned char>(c) >= 0x80) i += whole(in, i, out) - 1;
      else out += c;
    }
    if (nilIfUnchanged && out == text.view()) return Str();
    return Str(out);
  }

 private:
  // Appends the UTF-8 sequence at in[i], or U+FFFD for a byte that starts
  // none XML holds; returns the bytes taken.
  static size_t whole(std::string_view in, size_t i, std::string& out) {
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    const size_t length = utf8SequenceLength(s, in.size(), i);
    if (length == 0 || !isXmlCharacter(s + i, length)) {
      out += "\xEF\xBF\xBD";
      return length == 0 ? 1 : length;
    }
    out.append(in, i, length);
    return length;
  }
};

// The database or the backup of it (see invariant 5) that the file at
// native is, by device and inode; nullptr for none, or when nothing is
// there.
const char* programFileAt(Text native) {
  const std::optional<dos::FileIdentity> file = dos::fileIdentity(native);
  if (!file) return nullptr;
  if (dos::fileIdentity(kDatabaseName) == file) return kDatabaseName;
  for (const char* backup : kRestoreOrder)
    if (dos::fileIdentity(backup) == file) return backup;
  return nullptr;
}

std::unique_ptr<webDataNode> element(webDataRoot& document, const char* name, const char* text, const char* after) {
  auto node = std::make_unique<webDataNode>(Str(name), Str(text), 0, &document, Str());
  node->setTextAfterEndTag(Str(after));
  return node;
}

}  // namespace

std::string makeOpmlText(newsRoot& root, const cEncoding& charset) {
  auto utf8 = std::make_unique<cEncodingUTF>();
  utf8->load("UTF-8");
  webDataRoot document;
  // The values are held in the charset: the writer converts them to UTF-8.
  document.setContents(nullptr, Str("UTF-8"), Str(), charset.clone(), charset.clone(),
                       std::make_shared<OpmlEscapes>());
  auto opml = element(document, "opml", "\n\t", "\n");
  opml->addAttribute(Str("version"), Str("1.0"));
  webDataNode* opmlNode = opml.get();
  document.addNodes(std::move(opml), &document);
  auto head = element(document, "head", "\n\t\t", "\n\t");
  webDataNode* headNode = head.get();
  opmlNode->addChildNode(std::move(head));
  headNode->addChildNode(element(document, "title", "Feeds from Brindlework", "\n\t"));
  auto body = element(document, "body", "\n\t\t", "\n");
  webDataNode* bodyNode = body.get();
  opmlNode->addChildNode(std::move(body));
  for (newsFeed* feed = root.firstLoadedFeed; feed; feed = feed->nextLoadedFeed) {
    Str name = feed->infoName(&charset);
    // An address kept from a server's Location before such bytes were
    // escaped may hold bytes no text holds: escaped, it asks for the same.
    const Str url = withRawBytesEscaped(feed->url);
    Str address = feed->docFormat ? convertFeedText(*feed->docFormat, &charset, url, true, false) : url;
    auto outline = element(document, "outline", "", feed->nextLoadedFeed ? "\n\t\t" : "\n\t");
    outline->addAttribute(Str("type"), Str("rss"));
    outline->addAttribute(Str("text"), name);
    outline->addAttribute(Str("title"), name);
    outline->addAttribute(Str("xmlUrl"), address);
    bodyNode->addChildNode(std::move(outline));
  }
  Str text = createXMLintoString(document, utf8.get(), false);
  return std::string(text.view());
}

OpmlWriteResult makeOpmlDocument(Text chosen, newsRoot& root, const cEncoding& charset, bool replace) {
  const std::string text = makeOpmlText(root, charset);
  const Str native = cPath::ExportPath(chosen);
  std::string host;
  if (!dos::nativeToHost(native, host)) host = std::string(native.view());
  // A name that is a link is written through it: the file it leads to is
  // the one replaced, and the link stays.
  const std::optional<std::string> end = dos::linkEnd(native);
  const Str path = end ? cPath::ImportFilePath(Text(*end)) : Str(chosen.view());
  if (const char* own = programFileAt(native)) {
    const std::string reason = own == std::string_view(kDatabaseName)
                                   ? "It is the program's database (" + std::string(own) + ")"
                                   : "It is a backup of the program's database (" + std::string(own) + ")";
    return {OpmlWriteResult::kNotCreated, reason + ": an export never replaces it.", host, true};
  }
  // The host's words for the step that failed, before anything sets others.
  auto failed = [&](OpmlWriteResult::Kind kind, const char* otherwise) {
    std::string reason = dos::faultMessage(dos::ioErr());
    if (reason.empty()) reason = otherwise;
    return OpmlWriteResult{kind, std::move(reason), host, cPath::ExistsPath(path, false)};
  };
  // Written whole beside the name and renamed onto it: a file that was
  // there stays as it was until the new one can take its place.
  OwnedFile temporary(cPath::ExtractSubPath(path).view(), kTemporaryPrefix);
  cFile file;
  file.initialise(0);
  if (!file.create(temporary.name(), true, false)) return failed(OpmlWriteResult::kNotCreated, "unknown error");
  // Feed addresses may hold the user's private tokens.
  if (!makePrivate(cPath::ExportPath(temporary.name()))) {
    OpmlWriteResult result = failed(OpmlWriteResult::kNotCreated, "unknown error");
    file.closeAbandoning();
    return result;
  }
  try {
    file.write(text.data(), static_cast<int64_t>(text.size()), 0, false);
    file.close();  // written back and synced
  } catch (const eException& e) {
    if (e.code() != "FULL" && e.code() != "FILE") throw;
    OpmlWriteResult result = failed(OpmlWriteResult::kNotWritten,
                                    e.code() == "FULL" ? "the disk is full" : "the file could not be written");
    file.closeAbandoning();
    return result;
  }
  if (!temporary.renameTo(path, replace)) return failed(OpmlWriteResult::kNotCreated, "unknown error");
  return {};
}

namespace {

// The save chooser gave this name (and asked before it named a file that
// is there).
bool chosenForSaving(cGuiPathString& file) {
  auto* host = dynamic_cast<cGuiPathStringHost*>(&file);
  return host && host->infoChosenForSaving();
}

// Names "OK" accepts: a file's, not a folder's; one that is there only as
// the save chooser gave it.
bool exportablePath(cGuiPathString& file) {
  Str path = file.getState();
  if (path.isNil() || path.empty() || path.view().back() == '/') return false;
  return !cPath::ExistsPath(path, true) || chosenForSaving(file);
}

}  // namespace

bool exportOpmlFile(cGuiWindow* mainWindow, newsRoot& root, const cEncoding& charset) {
  ModalDialog dialog("Export OPML file");
  dialog->beginGroupVertical(nullptr);
  cGuiPathString* file = dialog->addPathString("File")->initSaveMode();
  dialog->addLabel("You can export a list of your RSS feeds (in OPML format) to a file.")->initAlignLeft();
  dialog->addLabel("Then you can import that into another news reader, or give it to another Brindlework user, "
                   "adding all your feeds in one go.")
      ->initAlignLeft();
  auto [ok, cancel] = dialog.addButtonRow("Cancel", true);
  dialog.open(mainWindow);

  bool quit = false;
  for (;;) {
    ModalDialog::Event e = dialog.next();
    if (e.quit) quit = true;
    if (e.quit || e.close || e.item == cancel) return quit;
    if (e.item == file) ok->setDisabled(!exportablePath(*file));
    if (e.item == ok) break;
  }
  Str path = file->getState();
  const bool replace = chosenForSaving(*file);
  dialog->close();
  const OpmlWriteResult written = makeOpmlDocument(path, root, charset, replace);
  const char* const kept = written.kept ? "\nThe file that was there is unchanged." : "";
  if (written.kind == OpmlWriteResult::kNotCreated) {
    newsUi().gui_requester("Export OPML file", "Failed to create file:\n\x1b" "1%s\n%s%s", "OK",
                           {written.file, written.reason, kept}, 0, 0);
  } else if (written.kind == OpmlWriteResult::kNotWritten) {
    newsUi().gui_requester("Export OPML file", "The OPML file could not be written:\n\x1b" "1%s\n%s%s", "OK",
                           {written.file, written.reason, *kept ? kept : "\nThe unfinished file was removed."}, 0,
                           0);
  }
  return quit;
}

}  // namespace bw
