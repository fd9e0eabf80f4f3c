/*
 * Unit tests for serving the compressed client bundle. They cover mapping request paths to table
 * keys, percent-decoding, media types by extension, and Brotli decompression. They also cover the
 * content security policy, which HTML answers carry both as a response field and as an inserted
 * meta element. The tests build their own small tables with TestBundle instead of using the
 * compiled one.
 */
#include "bundle_server.hpp"
#include "content_policy.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <string>
#include <vector>

namespace sivra {
namespace {

// A small bundle table built the way the generator builds the real one.
class TestBundle {
public:
    // Compresses content at quality 5 and appends an entry whose key and data views point into the
    // deques. push_back on a deque keeps existing element addresses valid, which a vector would
    // not.
    void add(std::string key, const std::string& content) {
        // The buffer gets the encoder's worst-case size plus slack, and the later resize trims it
        // to the bytes actually written.
        std::string compressed(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
        std::size_t size = compressed.size();
        EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                                          reinterpret_cast<const uint8_t*>(content.data()), &size,
                                          reinterpret_cast<uint8_t*>(compressed.data())));
        compressed.resize(size);
        keys_.push_back(std::move(key));
        data_.push_back(std::move(compressed));
        // The entry records the original length alongside the compressed bytes.
        entries_.push_back({keys_.back(), {reinterpret_cast<const unsigned char*>(data_.back().data()), data_.back().size()},
                            content.size()});
    }
    // The entries borrow from this object, so it must outlive any server built on them.
    std::span<const BundleEntry> entries() const { return entries_; }

private:
    std::deque<std::string> keys_;
    std::deque<std::string> data_;
    std::vector<BundleEntry> entries_;
};

const std::string index_html =
    "<!doctype html><html lang=\"uk\"><head><meta charset=\"utf-8\"><script type=\"module\" "
    "src=\"./assets/app.js\"></script></head><body><div id=\"root\"></div></body></html>";

TestBundle sample_bundle() {
    TestBundle bundle;
    bundle.add("/index.html", index_html);
    bundle.add("/assets/app.js", "console.log('app')");
    bundle.add("/assets/app.css", "body{}");
    bundle.add("/manifest.webmanifest", "{}");
    bundle.add("/icon-192.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
    bundle.add("/sw.js", "self.addEventListener('push', () => {})");
    bundle.add("/about.html", "<html><head></head><body>about</body></html>");
    bundle.add("/docs/index.html", "<html><head></head><body>docs</body></html>");
    bundle.add("/ключ.js", "unicode");
    bundle.add("/a b.js", "space");
    return bundle;
}

// Uses a plain key set instead of a bundle, because resolve_bundle_key only needs a membership
// test. Every path that matches nothing falls back to /index.html.
TEST(BundleKeyResolution, MapsRequestPathsToEntries) {
    const std::set<std::string> keys{"/index.html", "/sw.js", "/assets/app.js", "/about.html",
                                     "/docs/index.html", "/ключ.js", "/a b.js"};
    const auto has = [&](const std::string& k) { return keys.contains(k); };
    const struct {
        const char* path;
        const char* key;
    } cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/sw.js", "/sw.js"},
        {"/web/sw.js", "/index.html"},           // the website's paths are not in the table
        {"/web/", "/index.html"},
        {"/x/", "/index.html"},
        {"/assets/app.js", "/assets/app.js"},
        {"/assets/app.js/", "/assets/app.js"},   // one trailing slash is dropped
        {"/about", "/about.html"},               // then ".html"
        {"/docs", "/docs/index.html"},           // then "/index.html"
        {"/docs/", "/docs/index.html"},
        {"/%D0%BA%D0%BB%D1%8E%D1%87.js", "/ключ.js"},
        {"/a%20b.js", "/a b.js"},
        {"/%73w.js", "/sw.js"},
        {"/%zz", "/index.html"},                 // a broken escape stays literal
        {"/../index.html", "/index.html"},
        {"/nothing/here.png", "/index.html"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolve_bundle_key(c.path, has), c.key) << "path " << c.path;
    }
}

TEST(BundleKeyResolution, PercentDecodingKeepsMalformedEscapes) {
    EXPECT_EQ(percent_decode("%41%62c"), "Abc");
    // A % without two following hex digits is copied through unchanged, together with the
    // characters after it.
    EXPECT_EQ(percent_decode("100%"), "100%");
    EXPECT_EQ(percent_decode("%4"), "%4");
    EXPECT_EQ(percent_decode("%g1x"), "%g1x");
    // An escaped slash is decoded like any other byte.
    EXPECT_EQ(percent_decode("%2F"), "/");
}

// Only the last extension decides the type: .map after .js gives octet-stream, as does a name with
// no extension.
TEST(MediaTypes, FollowTheExtension) {
    const struct {
        const char* key;
        const char* type;
    } cases[] = {
        {"/assets/index-DdmjKB1M.js", "text/javascript"},
        {"/sw.js", "text/javascript"},
        {"/assets/index.css", "text/css"},
        {"/index.html", "text/html"},
        {"/icon-192.png", "image/png"},
        {"/manifest.webmanifest", "application/manifest+json"},
        {"/logo.svg", "image/svg+xml"},
        {"/data.json", "application/json"},
        {"/font.woff2", "font/woff2"},
        {"/README", "application/octet-stream"},
        {"/archive.js.map", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(media_type_for(c.key), c.type) << c.key;
}

TEST(BundleServer, SendsThePolicyWithEveryHtmlAnswerAndOnlyThere) {
    const auto bundle = sample_bundle();
    // The server receives the policy text once, and every HTML answer must echo it in both the
    // response field and the body.
    const BundleServer server(bundle.entries(), content_security_policy());

    // These paths include a fallback (/web/sw.js) and the .html and /index.html completions, so
    // the policy follows the resolved key, not the request text.
    for (const char* path : {"/", "/index.html", "/web/sw.js", "/about", "/docs/"}) {
        const auto response = server.serve(path);
        ASSERT_TRUE(response) << path;
        EXPECT_EQ(response->media_type, "text/html") << path;
        ASSERT_TRUE(response->content_security_policy) << path;
        EXPECT_EQ(*response->content_security_policy, content_security_policy());
        EXPECT_NE(response->body.find("<meta http-equiv=\"Content-Security-Policy\""), std::string::npos) << path;
    }
    // /sw.js resolves to the script itself and carries no policy, unlike /web/sw.js above, which
    // falls back to the index.
    for (const char* path : {"/sw.js", "/assets/app.js", "/assets/app.css", "/manifest.webmanifest", "/icon-192.png"}) {
        const auto response = server.serve(path);
        ASSERT_TRUE(response) << path;
        EXPECT_FALSE(response->content_security_policy) << path;
        EXPECT_EQ(response->body.find("Content-Security-Policy"), std::string::npos) << path;
    }
}

TEST(BundleServer, DecompressesEntriesExactly) {
    const auto bundle = sample_bundle();
    const BundleServer server(bundle.entries(), content_security_policy());
    EXPECT_EQ(server.serve("/assets/app.js")->body, "console.log('app')");
    // The icon bytes include two NULs, so this comparison also checks that no bytes are lost at a
    // terminator.
    EXPECT_EQ(server.serve("/icon-192.png")->body, std::string("\x89PNG\r\n\x1a\n\0\0", 10));
    const auto index = server.serve("/")->body;
    // The index is compared against the original after the same meta insertion, so decompression
    // and insertion are checked together.
    EXPECT_EQ(index, insert_policy_meta(index_html, content_security_policy()));
}

TEST(BundleServer, RejectsCorruptEntriesAndMissingIndex) {
    const unsigned char garbage[] = {1, 2, 3, 4, 5};
    // A declared size of 100 against five junk bytes must make the server answer nullopt rather
    // than return a page.
    const BundleEntry corrupt[] = {{"/index.html", garbage, 100}};
    EXPECT_FALSE(BundleServer(corrupt, content_security_policy()).serve("/"));

    TestBundle without_index;
    without_index.add("/app.js", "x");
    // Without /index.html an unknown path has no fallback and gives nullopt, while a listed key is
    // still served.
    EXPECT_FALSE(BundleServer(without_index.entries(), content_security_policy()).serve("/missing"));
    EXPECT_TRUE(BundleServer(without_index.entries(), content_security_policy()).serve("/app.js"));
}

// Pins the exact policy string. Extra script hashes go only into script-src, after 'self' and in
// the order given.
TEST(ContentPolicy, IsTheFixedPolicyWithOptionalScriptHashes) {
    EXPECT_EQ(content_security_policy(),
              "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: "
              "https:; media-src 'self' data: blob:; font-src 'self' data:; connect-src 'self' https: wss:; "
              "frame-src 'self' data: blob:; object-src 'none'; base-uri 'none'");
    const std::vector<std::string> hashes{"'sha256-AAAA'", "'sha256-BBBB'"};
    const std::string with_hashes = content_security_policy(hashes);
    EXPECT_NE(with_hashes.find("script-src 'self' 'sha256-AAAA' 'sha256-BBBB'; style-src"), std::string::npos);
}

TEST(ContentPolicy, MetaElementComesBeforeEveryScript) {
    const std::string policy = "script-src 'self'";
    const struct {
        const char* html;
        const char* expected_prefix;
    } cases[] = {
        {"<!doctype html><html><head><script src=a.js></script></head></html>", "<!doctype html><html><head><meta"},
        {"<HTML><HEAD lang=uk><script></script>", "<HTML><HEAD lang=uk><meta"},
        {"<html><header></header><head><script></script>", "<html><header></header><head><meta"},
        {"<!DOCTYPE html><script>x</script>", "<!DOCTYPE html><meta"},
        {"<script>x</script>", "<meta"},
    };
    for (const auto& c : cases) {
        const std::string out = insert_policy_meta(c.html, policy);
        EXPECT_EQ(out.rfind(c.expected_prefix, 0), 0u) << out;
        // Whatever the layout, the policy must come before the first script so that it applies to
        // that script.
        EXPECT_LT(out.find("<meta http-equiv"), out.find("<script")) << out;
        EXPECT_NE(out.find("Content-Security-Policy\" content=\"script-src 'self'\">"), std::string::npos)
            << out;
    }
}

} // namespace
} // namespace sivra
