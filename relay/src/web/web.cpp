/*
 * Serves the web client's static files from the configured root and turns /@name profile links
 * into redirects. serve answers profile links and bare /web at once, then moves the disk work to
 * the relay's file pool. There, resolve confines the path to the root and readFile loads it. Any
 * path that resolves to no file gets index.html instead.
 */
#include "web/web.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "http/router.hpp"
#include "relay.hpp"

namespace sivra::relay::web {
namespace {
namespace fs = std::filesystem;

// Matches the exact, case-sensitive extension, so an upper-case extension is served as
// application/octet-stream.
std::string contentType(const fs::path& file) {
  const std::string ext = file.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".json" || ext == ".webmanifest") return "application/json";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".ico") return "image/x-icon";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".webp") return "image/webp";
  if (ext == ".woff2") return "font/woff2";
  if (ext == ".wasm") return "application/wasm";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  if (ext == ".mp3") return "audio/mpeg";
  return "application/octet-stream";
}

bool readFile(const fs::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return true;
}

// Maps the request path to a file inside the root; nullopt for anything that
// could leave it (dot segments, NULs, backslashes) or does not exist.
std::optional<fs::path> resolve(const fs::path& root, std::string_view relative) {
  fs::path result = root;
  for (const auto& raw : splitPath(relative)) {
    if (raw.empty()) continue;
    std::string segment;
    // Each segment is decoded before the checks, so %2e%2e and %2f are judged as '..' and '/'.
    if (!percentDecode(raw, segment)) return std::nullopt;
    if (segment == "." || segment == ".." || segment.find('/') != std::string::npos ||
        segment.find('\\') != std::string::npos || segment.find('\0') != std::string::npos)
      return std::nullopt;
    result /= segment;
  }
  std::error_code ec;
  // weakly_canonical follows symlinks in the part of the path that exists, so the containment
  // check below sees where the file really lives.
  const auto canonical = fs::weakly_canonical(result, ec);
  if (ec) return std::nullopt;
  const auto rootCanonical = fs::weakly_canonical(root, ec);
  if (ec) return std::nullopt;
  const auto rel = canonical.lexically_relative(rootCanonical);
  // A first component of '..' means the target lies outside the root. The regular-file test then
  // refuses directories, the root itself included.
  if (rel.empty() || *rel.begin() == "..") return std::nullopt;
  if (!fs::is_regular_file(canonical, ec)) return std::nullopt;
  return canonical;
}

bool isProfileName(std::string_view name) {
  // Allows 1 to 64 ASCII letters, digits, '_', '.' and '-', which keeps CR, LF and other
  // header-breaking bytes out of the Location value.
  if (name.empty() || name.size() > 64) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
          c == '-'))
      return false;
  return true;
}

Response redirect(const std::string& location) {
  Response response{302, {}, "text/plain; charset=utf-8", {}};
  response.headers.emplace_back("Location", location);
  return response;
}
}  // namespace

bool handles(std::string_view path) {
  // '/web/' is matched as a prefix together with its slash, so '/website' is not claimed.
  return path == "/web" || path.rfind("/web/", 0) == 0 || path.rfind("/@", 0) == 0;
}

void serve(const CallPtr& call) {
  const auto& path = call->request.path;
  if (call->request.method != http::verb::get) return call->replyError(405, "method_not_allowed");
  if (path.rfind("/@", 0) == 0) {
    std::string name;
    if (!percentDecode(std::string_view(path).substr(2), name) || !isProfileName(name))
      return call->replyError(404, "not_found");
    std::string lower;
    // Lower-cases ASCII only; '/@Alice' redirects to '/web/#newchat?u=alice'.
    for (char c : name) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    return call->reply(redirect("/web/#newchat?u=" + lower));
  }
  if (path == "/web") return call->reply(redirect("/web/"));
  const std::string& rootText = call->relay.config().webRoot;
  if (rootText.empty()) return call->replyError(404, "not_found");
  // The lambda keeps its own copy of call and of the root path, because it runs after serve has
  // returned.
  net::post(call->relay.fileIo(), [call, root = fs::path(rootText)] {
    // For '/web/assets/app.js' this leaves '/assets/app.js'; for '/web/' it leaves '/'.
    const auto relative = std::string_view(call->request.path).substr(4);  // after "/web"
    auto file = resolve(root, relative);
    if (!file) file = resolve(root, "index.html");
    std::string body;
    if (!file || !readFile(*file, body)) return call->replyError(404, "not_found");
    Response response{200, std::move(body), contentType(*file), {}};
    // Only files whose parent directory is named assets get the year-long immutable cache.
    // Everything else, index.html included, is sent with no-cache.
    const bool hashed = file->parent_path().filename() == "assets";
    response.headers.emplace_back("Cache-Control", hashed ? "public, max-age=31536000, immutable" : "no-cache");
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    call->reply(std::move(response));
  });
}

}  // namespace sivra::relay::web
