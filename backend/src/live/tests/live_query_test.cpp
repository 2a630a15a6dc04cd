// Live subscriptions: complete results with change kinds, commit order, coalescing
// for slow readers, ending, and access on every delivery.
#include <thread>

#include "live/tests/live_fixture.h"

namespace tessiv::live::testing {
namespace {

class LiveQueryTest : public LiveFixture {
 protected:
  // Keeps only the text after the last '/' of each document path, in the order the push lists
  // them. For example, "o/x/games/g3" becomes "g3", so results compare as short ids.
  static std::vector<std::string> Ids(const json::object& snapshot) {
    std::vector<std::string> ids;
    for (const auto& d : snapshot.at("docs").as_array()) {
      std::string path(d.at("path").as_string());
      ids.push_back(path.substr(path.rfind('/') + 1));
    }
    return ids;
  }
  // Turns each entry of "changes" into "kind id", for example "added g4". The order the server
  // sent them is kept, so the tests also check the order of the changes.
  static std::vector<std::string> Changes(const json::object& snapshot) {
    std::vector<std::string> out;
    for (const auto& c : snapshot.at("changes").as_array()) {
      std::string path(c.at("path").as_string());
      out.push_back(std::string(c.at("kind").as_string()) + " " + path.substr(path.rfind('/') + 1));
    }
    return out;
  }
  // Builds a write list holding a single "set" write. The outer braces make the array and the
  // inner ones make its one object.
  static json::array Set(const std::string& path, json::object fields) {
    return {{{"kind", "set"}, {"path", path}, {"fields", std::move(fields)}}};
  }
};

// A document subscription pushes the full document after each commit that touches it. When the
// document is gone, it pushes a null document.
TEST_F(LiveQueryTest, DocumentSubscriptionFollowsTheDocument) {
  auto c = Connect("u1");
  auto writer = Connect("u2");
  ASSERT_EQ(ErrorCode(c->Call("listen", {{"target", {{"doc", "orgs/o1/users/u1"}}}})), "ok");
  auto first = c->Push();
  EXPECT_EQ(first.at("doc"), nullptr);  // Missing reads as "does not exist".
  Commit(*writer, Set("orgs/o1/users/u1", {{"name", "Zoé"}}));
  auto created = c->Push();
  EXPECT_EQ(created.at("doc").at("fields").at("name"), "Zoé");
  Commit(
      *writer,
      J(R"([{"kind":"update","path":"orgs/o1/users/u1","updates":[{"field":["name"],"value":"Léa"}]}])")
          .as_array());
  auto updated = c->Push();
  EXPECT_EQ(updated.at("doc").at("fields").at("name"), "Léa");
  // Each delivery carries the sequence of the commit it reflects, so a later commit must show a
  // larger number.
  EXPECT_GT(updated.at("sequence").as_int64(), created.at("sequence").as_int64());
  Commit(*writer, J(R"([{"kind":"delete","path":"orgs/o1/users/u1"}])").as_array());
  EXPECT_EQ(c->Push().at("doc"), nullptr);
}

TEST_F(LiveQueryTest, QuerySubscriptionDeliversCompleteResultsWithChangeKinds) {
  auto writer = Connect("w");
  // Wraps an integer as a "$time" value, so ordering on "at" sorts by time.
  auto at = [](int t) { return json::object{{"$time", t}}; };
  Commit(*writer, Set("o/x/games/g1", {{"status", "open"}, {"at", at(1)}}));
  Commit(*writer, Set("o/x/games/g2", {{"status", "open"}, {"at", at(2)}}));
  Commit(*writer, Set("o/x/games/g3", {{"status", "open"}, {"at", at(3)}}));
  auto c = Connect("u1");
  // Open games, newest "at" first, at most two. Of g1, g2 and g3, only g3 and g2 fit, and g1 stays
  // outside the window.
  auto listen = c->Call("listen", {{"target", {{"query", J(R"({"collection":"o/x/games",
      "where":[{"field":["status"],"op":"==","value":"open"}],
      "orderBy":{"field":["at"],"direction":"desc"},"limit":2})")}}}});
  ASSERT_EQ(ErrorCode(listen), "ok");
  auto s = c->Push();
  EXPECT_EQ(Ids(s), (std::vector<std::string>{"g3", "g2"}));
  // The first snapshot reports every document in the result as added.
  EXPECT_EQ(Changes(s), (std::vector<std::string>{"added g3", "added g2"}));

  Commit(*writer, Set("o/x/games/g4", {{"status", "open"}, {"at", at(4)}}));
  s = c->Push();
  EXPECT_EQ(Ids(s), (std::vector<std::string>{"g4", "g3"}));
  // g4 (at 4) takes the top place and pushes g2 out. "docs" holds the full new window, while
  // "changes" lists only what differs from the last push.
  EXPECT_EQ(Changes(s), (std::vector<std::string>{"added g4", "removed g2"}));

  Commit(
      *writer,
      J(R"([{"kind":"update","path":"o/x/games/g3","updates":[{"field":["title"],"value":"Quiz"}]}])")
          .as_array());
  s = c->Push();
  // A field change that keeps g3 in the same place is reported as "modified", and the window is
  // unchanged.
  EXPECT_EQ(Changes(s), (std::vector<std::string>{"modified g3"}));

  // Leaving a full window pulls the next document in.
  Commit(
      *writer,
      J(R"([{"kind":"update","path":"o/x/games/g4","updates":[{"field":["status"],"value":"done"}]}])")
          .as_array());
  s = c->Push();
  // Once g4 stops matching, the window is one short. g2, which lay beyond the window, is read back
  // in and reported as added.
  EXPECT_EQ(Ids(s), (std::vector<std::string>{"g3", "g2"}));
  EXPECT_EQ(Changes(s), (std::vector<std::string>{"added g2", "removed g4"}));

  // Commits elsewhere, or that leave the result as it was, deliver nothing.
  Commit(*writer, Set("o/x/other/z", {{"status", "open"}}));
  Commit(*writer, Set("o/x/games/g0", {{"status", "open"}, {"at", at(0)}}));
  Commit(*writer, Set("o/x/games/g9", {{"status", "done"}, {"at", at(9)}}));
  // Each of these commits misses the window. "z" is in another collection, g0 sorts after g2 in
  // descending order, and g9 fails the status filter. So the short wait must see no push.
  EXPECT_TRUE(c->Push(300).empty());
}

// A commit may push a document out of a full window, or leave it short, while others
// beyond the window belong in it: the result is then read again.
TEST_F(LiveQueryTest, LimitedWindowKeepsTheRightDocuments) {
  // One scenario: a query, the writes applied after the first snapshot, and the window and change
  // list expected after them.
  struct Case {
    const char* name;
    const char* query;
    const char* writes;
    std::vector<std::string> ids, changes;
  };
  const char* kOrdered = R"({"collection":"o/x/notes","orderBy":{"field":["content"]},"limit":2})";
  // Same collection and limit, with no orderBy. The case named "by id" expects the same a, b, c
  // order as kOrdered.
  const char* kById = R"({"collection":"o/x/notes","limit":2})";
  // Gives a the content "4", which sorts after c ("3"), so a leaves a two-document window.
  const char* kMoveA = R"([{"kind":"update","path":"o/x/notes/a",
      "updates":[{"field":["content"],"value":"4"}]}])";
  // Replaces a with d ("4") in one commit. d sorts past the window, so c must be read in.
  const char* kReplaceA = R"([{"kind":"delete","path":"o/x/notes/a"},
      {"kind":"create","path":"o/x/notes/d","fields":{"content":"4"}}])";
  // Replaces a with e ("0"). e sorts first and fills the window by itself, so c stays out.
  const char* kRenameA = R"([{"kind":"delete","path":"o/x/notes/a"},
      {"kind":"create","path":"o/x/notes/e","fields":{"content":"0"}}])";
  const Case cases[] = {
      {"update moves a past the window", kOrdered, kMoveA, {"b", "c"}, {"added c", "removed a"}},
      {"delete a, create d past it", kOrdered, kReplaceA, {"b", "c"}, {"added c", "removed a"}},
      {"delete a, create d past it, by id", kById, kReplaceA, {"b", "c"}, {"added c", "removed a"}},
      {"delete a, create e inside", kOrdered, kRenameA, {"e", "b"}, {"added e", "removed a"}},
  };
  auto writer = Connect("w");
  auto c = Connect("u1");
  // The listen request id is what "unlisten" later names as "sub". The ids are picked here,
  // starting at 100, so each case knows its own.
  int64_t next_sub = 100;
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    // Resets the collection before every case: d and e from earlier cases are removed, and a, b, c
    // get back contents 1, 2, 3. That way each case starts from the window a, b.
    Commit(*writer, J(R"([{"kind":"delete","path":"o/x/notes/d"},
        {"kind":"delete","path":"o/x/notes/e"},
        {"kind":"set","path":"o/x/notes/a","fields":{"content":"1"}},
        {"kind":"set","path":"o/x/notes/b","fields":{"content":"2"}},
        {"kind":"set","path":"o/x/notes/c","fields":{"content":"3"}}])")
                        .as_array());
    const int64_t sub = next_sub++;
    json::object listen{{"id", sub}, {"op", "listen"}, {"target", {{"query", J(t.query)}}}};
    // Sends the raw frame instead of using Call, so the request carries the chosen id.
    c->ws().SendText(json::serialize(listen));
    ASSERT_EQ(ErrorCode(c->ReplyTo(sub)), "ok");
    EXPECT_EQ(Ids(c->Push()), (std::vector<std::string>{"a", "b"}));
    Commit(*writer, J(t.writes).as_array());
    auto s = c->Push();
    EXPECT_EQ(Ids(s), t.ids);
    EXPECT_EQ(Changes(s), t.changes);
    // Ends this case's subscription, so the next case receives only its own pushes.
    ASSERT_EQ(ErrorCode(c->Call("unlisten", {{"sub", sub}})), "ok");
  }
}

// One commit leaves several windows short at once: each is read again for its own
// query and, where a row filter applies, for its own caller.
TEST_F(LiveQueryTest, WindowsReadAgainTogetherKeepTheirQueryAndCaller) {
  // Only the caller "hides-b" gets a filter, and it drops document b. Every other caller gets a
  // default-constructed RowFilter.
  policy_.list_filter = [](const AuthContext& c, const store::Query&) -> RowFilter {
    if (c.uid != "hides-b") return {};
    return [](const store::Document& d) { return d.path.id() != "b"; };
  };
  auto writer = Connect("w");
  Commit(*writer, J(R"([{"kind":"set","path":"o/x/notes/a","fields":{"content":"1"}},
      {"kind":"set","path":"o/x/notes/b","fields":{"content":"2"}},
      {"kind":"set","path":"o/x/notes/c","fields":{"content":"3"}},
      {"kind":"set","path":"o/x/notes/d","fields":{"content":"4"}}])")
                      .as_array());
  struct Reader {
    const char* uid;
    int limit;
    std::vector<std::string> before, after;
  };
  // Each reader's expected window before and after a moves to "9". For "hides-b", b never appears,
  // so its windows are a, c and then c, d. This shows the refill read used that caller's filter
  // and that caller's limit.
  const Reader readers[] = {{"u1", 2, {"a", "b"}, {"b", "c"}},
                            {"u2", 2, {"a", "b"}, {"b", "c"}},
                            {"u3", 3, {"a", "b", "c"}, {"b", "c", "d"}},
                            {"hides-b", 2, {"a", "c"}, {"c", "d"}}};
  std::vector<std::unique_ptr<Client>> clients;
  for (const Reader& r : readers) {
    SCOPED_TRACE(r.uid);
    clients.push_back(Connect(r.uid));
    json::object query =
        J(R"({"collection":"o/x/notes","orderBy":{"field":["content"]}})").as_object();
    // The limit differs per reader, so the windows share one query shape but not one size.
    query["limit"] = r.limit;
    ASSERT_EQ(ErrorCode(clients.back()->Call("listen", {{"target", {{"query", query}}}})), "ok");
    EXPECT_EQ(Ids(clients.back()->Push()), r.before);
  }
  // a moves past every window.
  Commit(*writer, J(R"([{"kind":"update","path":"o/x/notes/a",
      "updates":[{"field":["content"],"value":"9"}]}])")
                      .as_array());
  for (std::size_t i = 0; i < clients.size(); ++i) {
    SCOPED_TRACE(readers[i].uid);
    // A single commit leaves every window short. Each client must still get the refill that
    // matches its own limit and filter.
    EXPECT_EQ(Ids(clients[i]->Push()), readers[i].after);
  }
}

TEST_F(LiveQueryTest, DeliveriesFollowCommitOrderWithoutGaps) {
  auto c = Connect("u1");
  ASSERT_EQ(ErrorCode(c->Call("listen", {{"target", {{"doc", "c/counter"}}}})), "ok");
  // Discards the first snapshot, in which the counter does not exist yet.
  c->Push();
  // Four threads each commit 25 increments, 100 in all, on one document.
  constexpr int kWriters = 4, kEach = 25;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    // Each thread opens its own connection. The lambda captures by reference, which is fine
    // because the writers are joined before the test returns.
    writers.emplace_back([&] {
      auto conn = Connect("w");
      for (int i = 0; i < kEach; ++i) {
        EXPECT_EQ(
            ErrorCode(Commit(
                *conn,
                J(R"([{"kind":"set","path":"c/counter","fields":{"n":{"$increment":1}},"merge":true}])")
                    .as_array())),
            "ok");
      }
    });
  }
  int64_t last_seq = 0, last_n = 0;
  // Reads until the counter reaches 100. Deliveries may skip values, but the sequence and n must
  // both rise strictly with every push, which shows commit order with no step backwards.
  while (last_n < kWriters * kEach) {
    auto s = c->Push();
    // An empty push means the wait ran out before the count reached 100.
    ASSERT_FALSE(s.empty()) << "no delivery after n=" << last_n;
    const int64_t seq = s.at("sequence").as_int64();
    const int64_t n = s.at("doc").at("fields").at("n").as_int64();
    EXPECT_GT(seq, last_seq);
    EXPECT_GT(n, last_n);
    last_seq = seq;
    last_n = n;
  }
  // The threads are joined only after the reader is done, so the writes and the reads overlap.
  for (auto& w : writers) w.join();
  EXPECT_EQ(last_n, kWriters * kEach);
}

TEST_F(LiveQueryTest, SlowReaderGetsTheNewestResultNotABacklog) {
  auto c = Connect("u1");
  ASSERT_EQ(ErrorCode(c->Call("listen", {{"target", {{"doc", "c/big"}}}})), "ok");
  c->Push();
  auto writer = Connect("w");
  constexpr int kCommits = 40;
  const std::string blob(256 * 1024, 'x');  // 10 MiB in all: more than the socket buffers.
  for (int i = 1; i <= kCommits; ++i) {
    ASSERT_EQ(ErrorCode(Commit(*writer, Set("c/big", {{"i", i}, {"blob", blob}}))), "ok");
  }
  int received = 0;
  int64_t last = 0;
  // Reads until the push that carries the last commit (i = 40). Pushes may jump over intermediate
  // values of i.
  while (last < kCommits) {
    auto s = c->Push();
    ASSERT_FALSE(s.empty());
    ++received;
    last = s.at("doc").at("fields").at("i").as_int64();
  }
  // Getting fewer than 40 pushes shows the server replaced pending results with newer ones instead
  // of queueing each commit.
  EXPECT_LT(received, kCommits);
  // After the newest result, nothing older may arrive.
  EXPECT_TRUE(c->Push(300).empty());
}

TEST_F(LiveQueryTest, EndingASubscriptionStopsItsDeliveries) {
  auto c = Connect("u1");
  auto writer = Connect("w");
  auto listen = c->Call("listen", {{"target", {{"doc", "c/d"}}}});
  // The reply id of the listen request is the handle that "unlisten" takes.
  const int64_t sub = listen.at("id").as_int64();
  c->Push();
  EXPECT_EQ(live_->Stats().subscriptions, 1u);
  ASSERT_EQ(ErrorCode(c->Call("unlisten", {{"sub", sub}})), "ok");
  EXPECT_EQ(live_->Stats().subscriptions, 0u);
  Commit(*writer, Set("c/d", {{"v", 1}}));
  EXPECT_TRUE(c->Push(300).empty());
  // A closed connection releases its subscriptions.
  c->Call("listen", {{"target", {{"doc", "c/d"}}}});
  c->ws().Close();
  // Closing is noticed asynchronously, so this polls up to 100 times 10 ms, about one second, for
  // the count to drop.
  for (int i = 0; i < 100 && live_->Stats().subscriptions > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(live_->Stats().subscriptions, 0u);
}

TEST_F(LiveQueryTest, EveryDeliveryIsCheckedAgainstThePolicy) {
  // Atomic because the policy is called from server threads while the test flips it.
  std::atomic<bool> allowed{true};
  policy_.list = [&](const AuthContext&, const store::Query&) {
    return allowed ? Decision::Allow() : Decision::Deny("addon_disabled");
  };
  auto c = Connect("u1");
  auto writer = Connect("w");
  ASSERT_EQ(ErrorCode(c->Call("listen", {{"target", {{"query", {{"collection", "c"}}}}}})), "ok");
  // The subscription opens while the policy allows it.
  EXPECT_EQ(c->Push().at("type"), "snapshot");
  allowed = false;
  Commit(*writer, Set("c/d", {{"v", 1}}));
  // The next delivery asks the policy again. The denial ends the subscription with a "listenError"
  // that carries the denial message.
  auto end = c->Push();
  EXPECT_EQ(end.at("type"), "listenError");
  EXPECT_EQ(end.at("error").at("message"), "addon_disabled");
  allowed = true;
  Commit(*writer, Set("c/e", {{"v", 1}}));
  // Allowing again does not revive the ended subscription, so a later commit pushes nothing.
  EXPECT_TRUE(c->Push(300).empty());
}

TEST_F(LiveQueryTest, ClientTransactionsConflictAsAborted) {
  auto a = Connect("u1");
  auto b = Connect("u2");
  Commit(*a, Set("c/t", {{"n", 1}}));
  // The version a reads here is the precondition its later transactional commit relies on.
  const int64_t v =
      a->Call("get", {{"path", "c/t"}}).at("result").at("doc").at("version").as_int64();
  Commit(*b, Set("c/t", {{"n", 5}}));  // Lands between a's read and a's commit.
  json::array writes{
      {{"kind", "set"},
       {"path", "c/t"},
       {"fields", {{"n", 2}}},
       {"precondition", {{"version", v}}}},
      {{"kind", "verify"}, {"path", "c/missing"}, {"precondition", {{"exists", false}}}}};
  // b's commit moved the version past v, so the precondition fails and the transaction reports
  // "aborted".
  EXPECT_EQ(ErrorCode(Commit(*a, writes, true)), "aborted");
  // With the version after b's single commit (v + 1), the same writes succeed, and n becomes 2.
  writes[0].as_object()["precondition"] = {{"version", v + 1}};
  EXPECT_EQ(ErrorCode(Commit(*a, writes, true)), "ok");
  EXPECT_EQ(a->Call("get", {{"path", "c/t"}}).at("result").at("doc").at("fields").at("n"), 2);
}

}  // namespace
}  // namespace tessiv::live::testing
