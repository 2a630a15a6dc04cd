#include "live/visible_query.h"

#include <limits>
#include <optional>

#include "store/query.h"

namespace tessiv::live {

namespace {

// Without a limit, without an order to page on, or when commits land between pages:
// everything the query matches, read at once, then kept and cut.
store::Status ReadAllAndCut(store::Store& store, const store::Query& query, const RowFilter& keep,
                            std::vector<store::Document>* out, store::ReadResult* read) {
  out->clear();
  store::Query all = query;
  all.limit.reset();
  if (auto s = store.RunQuery(all, out, read); !s.ok()) return s;
  std::erase_if(*out, [&](const store::Document& d) { return !keep(d); });
  if (query.limit && out->size() > static_cast<std::size_t>(*query.limit)) {
    out->resize(static_cast<std::size_t>(*query.limit));
  }
  return store::Status::Ok();
}

}  // namespace

store::Status RunVisibleQuery(store::Store& store, const store::Query& query, const RowFilter& keep,
                              std::vector<store::Document>* out, store::ReadResult* read) {
  out->clear();
  if (!keep) return store.RunQuery(query, out, read);
  if (!query.limit || !query.order) return ReadAllAndCut(store, query, keep, out, read);
  const auto limit = static_cast<std::size_t>(*query.limit);
  store::Query page = query;
  // Each page of an ordered query reads the whole collection, whatever its size: a page
  // with room for as many hidden documents again as the window holds usually fills the
  // window at the first read.
  if (*query.limit <= std::numeric_limits<int64_t>::max() / 2) page.limit = *query.limit * 2;
  const auto page_size = static_cast<std::size_t>(*page.limit);
  std::optional<store::Sequence> as_of;
  for (;;) {
    std::vector<store::Document> docs;
    store::ReadResult page_read;
    if (auto s = store.RunQuery(page, &docs, &page_read); !s.ok()) return s;
    if (as_of && *as_of != page_read.as_of) {
      // Pages of two states could show a document twice, or miss one that moved.
      return ReadAllAndCut(store, query, keep, out, read);
    }
    as_of = page_read.as_of;
    if (read) *read = page_read;
    const bool full = docs.size() >= page_size;
    if (!docs.empty()) {
      const store::Value* last = store::GetField(docs.back().fields, query.order->field);
      if (last) page.start_after = store::Cursor{*last, docs.back().path.id()};
    }
    for (auto& d : docs) {
      if (!keep(d)) continue;
      out->push_back(std::move(d));
      if (out->size() == limit) return store::Status::Ok();
    }
    if (!full || docs.empty()) return store::Status::Ok();
  }
}

}  // namespace tessiv::live
