// Answering requests on the app origin: path rules, fallbacks to the entry document, content types,
// the cross-origin header, the page policy of HTML pages, and the failure when nothing can answer.
#include "assetserver/request.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QStringList>

#include "internal/request_parts.h"
#include "table_fixture.h"

namespace {

using namespace tq::assetserver;
using tq::assetserver::testing::bytesOf;
using tq::assetserver::testing::FixtureAsset;

// The entry document's text; tests compare answer bodies with it to prove that a fallback really
// served this asset.
const std::string kEntryText = "import QtQuick\nItem {}\n";
// The length 16 is given because the literal holds zero bytes: built from the bare literal, the
// string would end after the fifth byte. With the eight zeros appended the asset has 24 bytes.
const std::string kWav = std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16) + std::string(8, '\0');
// Begins with RIFF like the sound above, but the form type after the size is sfbk, not WAVE. The
// path table expects application/octet-stream for it and audio/x-wav for the sound, so matching
// RIFF alone would fail there.
const std::string kSoundFont = std::string("RIFF\x04\x00\x00\x00sfbkLIST", 16);

// Each asset backs a case below. Because /index.qml is present, a path that matches nothing still
// ends in a 200 answer. /app.js is the one asset marked as a script, so its digest is the one the
// policy tests expect. /page.html holds a lone 0xFF byte to make the conversion to text visible.
std::vector<FixtureAsset> siteAssets() {
  return {
      {"/index.qml", bytesOf(kEntryText)},
      {"/qmldir", bytesOf("# none\n")},
      {"/docs.qml", bytesOf("import QtQuick\nText {}\n")},
      {"/help/index.qml", bytesOf("import QtQuick\nRectangle {}\n")},
      {"/assets/sounds/click.wav", bytesOf(kWav)},
      {"/metadata.json", bytesOf("{\"version\":0}")},
      {"/notes.txt", bytesOf("plain words")},
      {"/pic.svg", bytesOf("<!-- drawn --><svg xmlns=\"http://www.w3.org/2000/svg\"/>")},
      {"/assets/soundfont/piano.sf2", bytesOf(kSoundFont)},
      {"/assets/fonts/face.otf", bytesOf(std::string("OTTO\x00\x0a", 6))},
      {"/assets/fonts/face.woff2", bytesOf("wOF2\x00\x01\x00\x00")},
      {"/LICENSE", bytesOf("Permission is hereby granted")},
      {"/page.html", bytesOf("<!DOCTYPE html><html><body>caf\xC3\xA9 \xFF</body></html>")},
      {"/app.js", bytesOf("abc"), true},
      {"/\xC3\xA9t\xC3\xA9.txt", bytesOf("summer")},
  };
}

// GoogleTest builds a new fixture object for each test, so a test may change the options without
// affecting the next one.
class AssetRequest : public ::testing::Test {
 protected:
  std::unique_ptr<tq::assetpack::PackedTable> packed = tq::assetserver::testing::pack(siteAssets());
  ServeOptions options;
};

// The target is the request path as the engine would send it, key is the asset that must answer,
// and type is the expected Content-Type.
struct PathCase {
  const char* target;
  const char* key;
  const char* type;
};

// The status is 200 in each row, even for nonsense paths, so the asset key is what tells a direct
// hit from a fallback. Traced for "/help/": the trailing slash is dropped, "help" is no key,
// "/help.qml" does not exist, and "/help/index.qml" answers. "/%FF%FE" decodes to bytes that are
// not UTF-8, matches no key and ends at the entry document.
TEST_F(AssetRequest, PathsMapToKeysAndTypes) {
  const PathCase cases[] = {
      {"", "/index.qml", "text/x-qml"},
      {"/", "/index.qml", "text/x-qml"},
      {"/index.qml?x=1#top", "/index.qml", "text/x-qml"},
      {"/?tab=2", "/index.qml", "text/x-qml"},
      {"/settings", "/index.qml", "text/x-qml"},            // a screen, not a file
      {"/Index.qml", "/index.qml", "text/x-qml"},           // keys are case-sensitive: last fallback
      {"/docs", "/docs.qml", "text/x-qml"},                 // "<path>.qml"
      {"/help", "/help/index.qml", "text/x-qml"},           // "<path>/index.qml"
      {"/help/", "/help/index.qml", "text/x-qml"},
      {"/assets/sounds/click.wav", "/assets/sounds/click.wav", "audio/x-wav"},
      {"/assets/sounds/click.wav/", "/assets/sounds/click.wav", "audio/x-wav"},
      {"/assets//sounds/./click.wav", "/assets/sounds/click.wav", "audio/x-wav"},
      {"/assets\\sounds\\click.wav", "/assets/sounds/click.wav", "audio/x-wav"},
      {"/assets%2Fsounds%2Fclick.wav", "/assets/sounds/click.wav", "audio/x-wav"},
      {"/metadata%2Ejson", "/metadata.json", "application/json"},
      {"/notes.txt", "/notes.txt", "text/plain"},
      {"/pic.svg", "/pic.svg", "image/svg+xml"},            // never sniffed, though it starts like HTML
      {"/assets/soundfont/piano.sf2", "/assets/soundfont/piano.sf2", "application/octet-stream"},
      {"/LICENSE", "/LICENSE", "application/octet-stream"},
      {"/assets/fonts/face.otf", "/assets/fonts/face.otf", "application/font-sfnt"},
      {"/assets/fonts/face.woff2", "/assets/fonts/face.woff2", "font/woff2"},
      {"/app.js", "/app.js", "text/javascript"},
      {"/page.html", "/page.html", "text/html"},
      {"/%C3%A9t%C3%A9.txt", "/\xC3\xA9t\xC3\xA9.txt", "text/plain"},
      {"/%FF%FE", "/index.qml", "text/x-qml"},
      {"/assets/sounds/../sounds/click.wav", "/index.qml", "text/x-qml"},  // ".." is no file system step
  };
  for (const PathCase& c : cases) {
    // Adds the target to any failure message of this iteration; without it a failed row of the
    // table could not be told from the others.
    SCOPED_TRACE(std::string("target ") + c.target);
    const AssetAnswer a = answerAssetRequest(packed->view(), c.target, options);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.assetKey, c.key);
    EXPECT_EQ(a.header("Content-Type"), c.type);
    EXPECT_EQ(a.header("Access-Control-Allow-Origin"), "tarvello://app");
  }
}

// The body must equal the bytes given to the packer, not the stored form. The sound contains zero
// bytes, so an answer cut at the first zero would fail. The second request checks the same for an
// asset reached by fallback.
TEST_F(AssetRequest, AnswersTheWholeOriginalBytes) {
  const AssetAnswer a = answerAssetRequest(packed->view(), "/assets/sounds/click.wav", options);
  EXPECT_EQ(a.body, bytesOf(kWav));
  const AssetAnswer entry = answerAssetRequest(packed->view(), "/settings", options);
  EXPECT_EQ(entry.body, bytesOf(kEntryText));
}

// Qt's message handler is a plain function pointer and cannot capture, so the list is reached
// through this global. Null means that messages are dropped.
QStringList* gLogged = nullptr;

// Filters by category because the test compares the whole list: one unrelated Qt message would
// break it. Nothing is passed on to the previous handler while this one is installed.
void keepMessage(QtMsgType, const QMessageLogContext& context, const QString& text) {
  if (gLogged && QByteArray(context.category) == "tq.assets") gLogged->append(text);
}

// "settings" fails three times and logs three lines; "help" stops at its second fallback, which
// exists, and logs two; "/notes.txt" is a direct hit and logs none. That makes the five lines
// expected below, in the order the fallbacks are tried.
TEST_F(AssetRequest, EachFallbackIsLoggedAtDebugLevel) {
  QStringList logged;
  gLogged = &logged;
  // Switches the category's debug output on, whatever its default; with debug messages filtered
  // out the handler would not see them.
  QLoggingCategory::setFilterRules(QStringLiteral("tq.assets.debug=true"));
  const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
  (void)answerAssetRequest(packed->view(), "/settings", options);
  (void)answerAssetRequest(packed->view(), "/help", options);
  (void)answerAssetRequest(packed->view(), "/notes.txt", options);
  // The handler, the rules and the pointer are global to the process, so they are put back before
  // the checks. The pointer refers to a local list and must not outlive this test.
  qInstallMessageHandler(previous);
  QLoggingCategory::setFilterRules(QString());
  gLogged = nullptr;
  EXPECT_EQ(logged, QStringList({"Asset `settings` not found; fallback to settings.qml",
                                 "Asset `settings` not found; fallback to settings/index.qml",
                                 "Asset `settings` not found; fallback to index.qml",
                                 "Asset `help` not found; fallback to help.qml",
                                 "Asset `help` not found; fallback to help/index.qml"}));
}

// "/docs" leads to /docs.qml, which the table still lists but whose stored bytes can no longer be
// unpacked. The request must then go on to the next fallback and end at the entry document, not
// answer with an error or damaged text.
TEST_F(AssetRequest, ABrokenStreamFallsBackLikeAMissingOne) {
  // The damage is done in a copy of the blob. The table is a copy as well, with its blob pointer
  // redirected, so the packed original stays intact; the copied blob has to live as long as the
  // table is used.
  std::vector<std::uint8_t> blob(packed->blob());
  AssetTable table = packed->view();
  const AssetEntry* docs = findAsset(table, "/docs.qml");
  ASSERT_NE(docs, nullptr);
  // Overwrites just the range that belongs to this entry. The entry document lies in the same blob
  // and must stay readable for the fallback to succeed.
  for (std::uint32_t i = 0; i < docs->storedBytes; ++i) blob[docs->offset + i] = 0xff;
  table.blob = blob.data();
  const AssetAnswer a = answerAssetRequest(table, "/docs", options);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.assetKey, "/index.qml");
}

TEST_F(AssetRequest, HtmlPagesCarryThePolicyWithTheScriptDigests) {
  options.contentSecurityPolicy =
      "default-src 'self' asset: http://asset.localhost; script-src 'wasm-unsafe-eval' blob:; "
      "style-src 'self' 'unsafe-inline'";
  // style-src is exempt and comes back unchanged, while script-src gains 'self', which it lacked,
  // and then the digest. default-src is not extended either.
  options.directivesServedAsWritten = {"style-src"};
  const AssetAnswer page = answerAssetRequest(packed->view(), "/page.html", options);
  // SHA-256 of "abc", the one script asset.
  EXPECT_EQ(page.header("Content-Security-Policy"),
            "default-src 'self' asset: http://asset.localhost; "
            "script-src 'wasm-unsafe-eval' blob: 'self' 'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='; "
            "style-src 'self' 'unsafe-inline'");
  // The page is served as text: invalid UTF-8 became U+FFFD.
  const std::string body(page.body.begin(), page.body.end());
  // The valid two-byte letter survives, and the single byte 0xFF turns into the three bytes EF BF
  // BD.
  EXPECT_NE(body.find("caf\xC3\xA9 \xEF\xBF\xBD</body>"), std::string::npos);

  // None of these is answered as HTML: "/settings" ends at the QML entry document, and the SVG
  // counts as an image although it holds markup. An absent header reads as an empty string.
  for (const char* other : {"/index.qml", "/settings", "/app.js", "/pic.svg"})
    EXPECT_EQ(answerAssetRequest(packed->view(), other, options).header("Content-Security-Policy"), "") << other;
}

TEST_F(AssetRequest, ADirectiveServedAsWrittenKeepsItsSources) {
  options.contentSecurityPolicy = "script-src 'self' blob:; style-src 'self' 'unsafe-inline'";
  // With script-src on the list too, neither 'self' nor the digest of /app.js may be added, so the
  // header equals the configured text exactly.
  options.directivesServedAsWritten = {"script-src", "style-src"};
  EXPECT_EQ(answerAssetRequest(packed->view(), "/page.html", options).header("Content-Security-Policy"),
            options.contentSecurityPolicy);
  // Without script assets nothing is added, and "'self'" is not forced in.
  auto plain = tq::assetserver::testing::pack({{"/index.html", bytesOf("<html></html>")}});
  // script-src is open to additions again here, so what keeps it unchanged is the lack of scripts
  // in this table, not an exemption.
  options.directivesServedAsWritten = {"style-src"};
  options.contentSecurityPolicy = "script-src blob:";
  EXPECT_EQ(answerAssetRequest(plain->view(), "/index.html", options).header("Content-Security-Policy"),
            "script-src blob:");
}

// Headers are an ordered list of pairs, so the position of the configured ones can be checked by
// index. The size is asserted first, because indexing a shorter list would be out of range.
TEST_F(AssetRequest, ExtraHeadersComeFirstAndTheOriginIsTheConfiguredOne) {
  options.extraHeaders = {{"X-Frame", "deny"}};
  options.origin = "tarvello://app";
  const AssetAnswer a = answerAssetRequest(packed->view(), "/notes.txt", options);
  ASSERT_GE(a.headers.size(), 3u);
  EXPECT_EQ(a.headers[0].first, "X-Frame");
  EXPECT_EQ(a.header("Access-Control-Allow-Origin"), "tarvello://app");
}

// This table lacks /index.qml, so the last fallback fails as well. The message names the path
// after the query is cut, the escapes are decoded and the leading slash is removed: "/%41b"
// becomes "Ab". An empty target is reported as index.qml.
TEST(AssetRequestWithoutEntry, AnswersStatus500WithThePath) {
  auto packed = tq::assetserver::testing::pack({{"/notes.txt", bytesOf("words")}});
  const ServeOptions options;
  const struct {
    const char* target;
    const char* body;
  } cases[] = {{"/nothing/here?x", "asset not found: nothing/here"}, {"", "asset not found: index.qml"},
               {"/%41b", "asset not found: Ab"}};
  for (const auto& c : cases) {
    const AssetAnswer a = answerAssetRequest(packed->view(), c.target, options);
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(std::string(a.body.begin(), a.body.end()), c.body);
    EXPECT_EQ(a.header("Content-Type"), "text/plain");
    EXPECT_EQ(a.header("Access-Control-Allow-Origin"), "tarvello://app");
    // An empty key marks an answer that came from no asset.
    EXPECT_TRUE(a.assetKey.empty());
  }
  // A direct hit still answers.
  EXPECT_EQ(answerAssetRequest(packed->view(), "/notes.txt", options).status, 200);
}

// Three escapes give the three bytes of one character, and hex digits may be lower case. An escape
// with other characters or cut short stays as written.
TEST(RequestParts, PercentDecodingLeavesBrokenEscapesAlone) {
  EXPECT_EQ(detail::percentDecodeLossy("%E2%82%AC"), "\xE2\x82\xAC");
  EXPECT_EQ(detail::percentDecodeLossy("%zz%4"), "%zz%4");
  EXPECT_EQ(detail::percentDecodeLossy("a%2fb"), "a/b");
  // The escape itself is valid, but a lone C3 is an unfinished UTF-8 sequence, so the result is
  // U+FFFD instead of the raw byte.
  EXPECT_EQ(detail::percentDecodeLossy("%C3"), "\xEF\xBF\xBD");
}

// Backslashes separate like slashes, and empty and "." parts vanish. A ".." is kept as an ordinary
// part and does not remove the one before it: "a/../b" becomes "/a/../b", which is why such a path
// finds no asset in the path table above. An empty path gives a lone slash.
TEST(RequestParts, KeysJoinTheNonEmptyParts) {
  const struct {
    std::string_view path, key;
  } cases[] = {{"a/b", "/a/b"}, {"a\\b", "/a/b"}, {"a//b/./c", "/a/b/c"}, {"./a", "/a"}, {"", "/"},
               {"a/../b", "/a/../b"}, {"index.qml", "/index.qml"}};
  for (const auto& c : cases) EXPECT_EQ(detail::keyOf(c.path), c.key) << c.path;
}

}  // namespace
