#include "live/visible_query.h"

#include "store/query.h"

namespace tessiv::live {

store::Status RunVisibleQuery(store::Store& store, const store::Query& query, const RowFilter& keep,
                              std::vector<store::Document>* out, store::ReadResult* read) {
  out->clear();
  if (!keep) return store.RunQuery(query, out, read);
  if (!query.limit || !query.order) {
    // Without a limit, or without an order to page on, read everything and cut.
    store::Query all = query;
    all.limit.reset();
    if (auto s = store.RunQuery(all, out, read); !s.ok()) return s;
    std::erase_if(*out, [&](const store::Document& d) { return !keep(d); });
    if (query.limit && out->size() > static_cast<std::size_t>(*query.limit)) {
      out->resize(static_cast<std::size_t>(*query.limit));
    }
    return store::Status::Ok();
  }
  const auto limit = static_cast<std::size_t>(*query.limit);
  store::Query page = query;
  bool first = true;
  for (;;) {
    std::vector<store::Document> docs;
    store::ReadResult page_read;
    if (auto s = store.RunQuery(page, &docs, &page_read); !s.ok()) return s;
    if (first && read) *read = page_read;
    first = false;
    const bool full = docs.size() >= limit;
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
