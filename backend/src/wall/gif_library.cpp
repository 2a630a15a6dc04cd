/*
 * Answers the wall's GIF picker from the GIFs compiled into the server. Fold and Words normalise
 * the query and each GIF's keywords and title the same way; Matches requires every query word to
 * hit, and FindGifs walks BundledGifs in order up to a limit. ServeGifs routes by path under
 * kGifPrefix: media and preview addresses return stored bytes, while trending and search return a
 * JSON list of addresses relative to the prefix.
 */
#include "wall/gif_library.h"

#include <boost/json.hpp>
#include <boost/url/parse.hpp>

namespace tessiv::wall {
namespace {

namespace json = boost::json;

constexpr std::size_t kDefaultLimit = 20;
// Requested limits are clamped to 1..kMaxLimit, so "limit=0" gives 1 and "limit=500" gives 50.
constexpr std::size_t kMaxLimit = 50;

// Lower case, French accents folded, so "Fete" finds "fête".
std::string Fold(std::string_view text) {
  // Each accent is its two-byte UTF-8 sequence, tried before the single-byte ASCII lowering; any
  // other non-ASCII byte is copied unchanged.
  static const std::pair<std::string_view, char> kAccents[] = {
      {"à", 'a'}, {"â", 'a'}, {"ä", 'a'}, {"é", 'e'}, {"è", 'e'}, {"ê", 'e'},
      {"ë", 'e'}, {"î", 'i'}, {"ï", 'i'}, {"ô", 'o'}, {"ö", 'o'}, {"ù", 'u'},
      {"û", 'u'}, {"ü", 'u'}, {"ç", 'c'}, {"À", 'a'}, {"Â", 'a'}, {"É", 'e'},
      {"È", 'e'}, {"Ê", 'e'}, {"Î", 'i'}, {"Ô", 'o'}, {"Û", 'u'}, {"Ç", 'c'}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool folded = false;
    for (const auto& [accent, plain] : kAccents) {
      if (text.substr(i, accent.size()) == accent) {
        out.push_back(plain);
        i += accent.size();
        folded = true;
        break;
      }
    }
    if (folded) continue;
    const char c = text[i++];
    // E.g. "Fête" becomes "fete": "F" is lowered, "ê" folds to "e".
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  for (char c : Fold(text)) {
    // Space, tab, comma, apostrophe and hyphen separate words, so "l'été" gives "l" and "ete";
    // empty pieces are dropped.
    if (c == ' ' || c == '\t' || c == ',' || c == '\'' || c == '-') {
      if (!word.empty()) out.push_back(std::move(word));
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

bool Matches(const BundledGif& gif, const std::vector<std::string>& words) {
  const auto keywords = Words(gif.keywords);
  const std::string title = Fold(gif.title);
  for (const auto& w : words) {
    // A query word hits when it appears anywhere in the folded title or begins one of the
    // keywords; "fet" hits the keyword "fete", but "ete" hits it only through the title.
    const bool hit = title.find(w) != std::string::npos ||
                     std::any_of(keywords.begin(), keywords.end(),
                                 [&](const std::string& k) { return k.starts_with(w); });
    if (!hit) return false;
  }
  return true;
}

net::HttpResponse Text(int status, std::string body) {
  return {status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(body)};
}

}  // namespace

std::vector<const BundledGif*> FindGifs(std::string_view query, std::size_t limit) {
  const auto words = Words(query);
  std::vector<const BundledGif*> out;
  for (const auto& gif : BundledGifs()) {
    // Stops as soon as `limit` GIFs are collected, keeping BundledGifs' order.
    if (out.size() >= limit) break;
    // A blank or separator-only query has no words and returns the first `limit` GIFs.
    if (words.empty() || Matches(gif, words)) out.push_back(&gif);
  }
  return out;
}

net::HttpResponse ServeGifs(const net::HttpRequest& request) {
  if (request.method != "GET" && request.method != "HEAD") {
    return Text(405, "only GET is answered here\n");
  }
  auto url = boost::urls::parse_origin_form(request.target);
  if (!url) return Text(400, "malformed address\n");
  std::string path = url->path();
  // Paths outside the prefix are not answered; the prefix is then stripped so the routes below
  // compare the remainder.
  if (!path.starts_with(kGifPrefix)) return Text(404, "not found\n");
  path = path.substr(kGifPrefix.size());

  for (const std::string_view kind : {"/media/", "/preview/"}) {
    if (!path.starts_with(kind) || !path.ends_with(".gif")) continue;
    // Takes the text between the kind and ".gif", e.g. "/media/bravo.gif" gives "bravo".
    const std::string id = path.substr(kind.size(), path.size() - kind.size() - 4);
    for (const auto& gif : BundledGifs()) {
      if (id != gif.id) continue;
      // Bytes never change for an id, hence the year-long immutable caching.
      const auto bytes = kind == "/media/" ? gif.media : gif.preview;
      return {
          200,
          {{"Content-Type", "image/gif"}, {"Cache-Control", "public, max-age=31536000, immutable"}},
          std::string(bytes)};
    }
    // The path had a media or preview shape but named no bundled id.
    return Text(404, "no such GIF\n");
  }

  if (path != "/trending" && path != "/search") return Text(404, "not found\n");
  std::size_t limit = kDefaultLimit;
  std::string query;
  for (auto param : url->params()) {
    if (param.key == "limit") {
      try {
        // A non-numeric limit makes stoul throw, which is answered with 400 instead of a default.
        limit = std::clamp<std::size_t>(std::stoul(std::string(param.value)), 1, kMaxLimit);
      } catch (const std::exception&) {
        return Text(400, "limit must be a number\n");
      }
    } else if (param.key == "q") {
      query = param.value;
    }
  }
  json::array data;
  // Trending ignores q, so it lists the first GIFs in catalogue order.
  for (const auto* gif : FindGifs(path == "/search" ? query : "", limit)) {
    data.push_back(json::object{{"id", gif->id},
                                {"title", gif->title},
                                {"preview", "preview/" + std::string(gif->id) + ".gif"},
                                {"url", "media/" + std::string(gif->id) + ".gif"}});
  }
  return {200,
          {{"Content-Type", "application/json"}, {"Cache-Control", "no-cache"}},
          json::serialize(json::object{{"data", std::move(data)}})};
}

}  // namespace tessiv::wall
