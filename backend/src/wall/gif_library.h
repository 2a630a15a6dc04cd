// The GIFs the wall's picker offers: drawn at build time from gifs/catalogue.tsv and
// compiled into the server, each with French keywords. The picker's two questions
// (trending, and a search) are answered over HTTP under kGifPrefix.
#ifndef TESSIV_WALL_GIF_LIBRARY_H_
#define TESSIV_WALL_GIF_LIBRARY_H_

#include <string>
#include <string_view>
#include <vector>

#include "net/http_types.h"

namespace tessiv::wall {

struct BundledGif {
  const char* id;
  const char* title;
  const char* keywords;  // Space-separated, lower case, in French.
  std::string_view media;
  std::string_view preview;  // 100 px wide.
};

// Every bundled GIF, in the order trending lists them.
const std::vector<BundledGif>& BundledGifs();

inline constexpr std::string_view kGifPrefix = "/v1/gifs";

// Those matching every word of `query` (accents and case aside, a word matching the
// start of a keyword or any part of the title), at most `limit`; all for a blank query.
std::vector<const BundledGif*> FindGifs(std::string_view query, std::size_t limit);

// GET {prefix}/trending?limit=N, {prefix}/search?q=…&limit=N&lang=fr,
// {prefix}/media/{id}.gif and {prefix}/preview/{id}.gif. Lists answer
// {"data": [{"id", "title", "preview", "url"}]} with addresses relative to the prefix.
net::HttpResponse ServeGifs(const net::HttpRequest& request);

}  // namespace tessiv::wall

#endif  // TESSIV_WALL_GIF_LIBRARY_H_
