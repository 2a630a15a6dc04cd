// Requests and replies of the realtime protocol, through a real socket.
#include <chrono>
#include <thread>

#include "live/tests/live_fixture.h"

namespace tessiv::live::testing {
namespace {

class ProtocolTest : public LiveFixture {};

// Writes every write kind and field transform over the socket, then reads the documents back to
// check the stored values.
TEST_F(ProtocolTest, EveryWriteKindAndServerValueThroughTheWire) {
  auto c = Connect("u1");
  auto r = Commit(*c, J(R"([
    {"kind":"create","path":"orgs/o1/posts/p1","fields":{
      "text":"Bonjour","n":1,"ratio":0.5,"at":{"$serverTimestamp":true},
      "when":{"$time":1765800000123456},"tags":["a"],"priced":{"$map":{"$price":3}}}},
    {"kind":"set","path":"orgs/o1/meta/seen","fields":{"seen":{"p1":true}}}])")
                          .as_array());
  ASSERT_EQ(ErrorCode(r), "ok") << json::serialize(r);
  // Used to check that "$serverTimestamp" was replaced by this commit's time.
  const int64_t commit_time = r.at("result").at("commitTime").as_int64();

  // Field paths are arrays of segments. So ["a.b"] names one top-level key that contains a dot,
  // and ["reactions","😀"] goes into a nested map.
  r = Commit(*c, J(R"([
    {"kind":"update","path":"orgs/o1/posts/p1","updates":[
      {"field":["reactions","😀"],"value":{"$arrayUnion":["u1","u2"]}},
      {"field":["reactionCounts","😀"],"value":{"$increment":2}},
      {"field":["a.b"],"value":true},
      {"field":["n"],"value":{"$increment":1}},
      {"field":["tags"],"value":{"$arrayRemove":["a"]}},
      {"field":["ratio"],"value":{"$delete":true}}]},
    {"kind":"set","path":"orgs/o1/meta/seen","fields":{"seen":{"p2":true}},"merge":true}])")
                     .as_array());
  ASSERT_EQ(ErrorCode(r), "ok") << json::serialize(r);

  auto got = c->Call("get", {{"path", "orgs/o1/posts/p1"}});
  const auto& doc = got.at("result").at("doc").as_object();
  EXPECT_EQ(doc.at("path"), "orgs/o1/posts/p1");
  const auto& f = doc.at("fields").as_object();
  EXPECT_EQ(f.at("at"), json::value({{"$time", commit_time}}));
  EXPECT_EQ(f.at("when"), J(R"({"$time":1765800000123456})"));
  EXPECT_EQ(f.at("reactions"), J(R"({"😀":["u1","u2"]})"));
  EXPECT_EQ(f.at("reactionCounts"), J(R"({"😀":2})"));
  EXPECT_EQ(f.at("a.b"), true);
  // n was 1 and the increment adds 1.
  EXPECT_EQ(f.at("n"), 2);
  // Removing the only element "a" leaves an empty array, not a missing field.
  EXPECT_EQ(f.at("tags"), J("[]"));
  EXPECT_FALSE(f.contains("ratio"));
  // The "$map" wrapper reads back exactly as it was written.
  EXPECT_EQ(f.at("priced"), J(R"({"$map":{"$price":3}})"));
  // The merging set adds "p2" to the "seen" map and keeps "p1".
  EXPECT_EQ(c->Call("get", {{"path", "orgs/o1/meta/seen"}}).at("result").at("doc").at("fields"),
            J(R"({"seen":{"p1":true,"p2":true}})"));

  // Failures carry the codes the client branches on; nothing is half-written.
  struct Case {
    const char* writes;
    const char* code;
  };
  // Each failing commit must return the client-facing code. The third pairs a new document p9 with
  // a verify that p1 is still at version 1, which is false after the update. p9 must then stay
  // unwritten, as checked below.
  const Case failures[] = {
      {R"([{"kind":"create","path":"orgs/o1/posts/p1","fields":{}}])", "already-exists"},
      {R"([{"kind":"update","path":"orgs/o1/posts/none","updates":[{"field":["x"],"value":1}]}])",
       "not-found"},
      {R"([{"kind":"set","path":"orgs/o1/posts/p9","fields":{}},
          {"kind":"verify","path":"orgs/o1/posts/p1","precondition":{"version":1}}])",
       "failed-precondition"},
  };
  for (const auto& fc : failures) {
    EXPECT_EQ(ErrorCode(Commit(*c, J(fc.writes).as_array())), fc.code) << fc.writes;
  }
  EXPECT_EQ(c->Call("get", {{"path", "orgs/o1/posts/p9"}}).at("result").at("doc"), nullptr);
  c->Call("commit", {{"writes", J(R"([{"kind":"delete","path":"orgs/o1/posts/p1"}])")}});
  EXPECT_EQ(c->Call("get", {{"path", "orgs/o1/posts/p1"}}).at("result").at("doc"), nullptr);
}

// Transactions reading one document take turns, so the second reads what the first
// wrote instead of aborting. A turn ends when its commit settles, when its time runs out
// or when its connection goes.
TEST_F(ProtocolTest, TransactionsOnOneDocumentTakeTurns) {
  auto a = Connect("u1");
  auto b = Connect("u2");
  ASSERT_EQ(
      ErrorCode(Commit(*a, J(R"([{"kind":"set","path":"c/hot","fields":{"n":0}}])").as_array())),
      "ok");
  // Sends a transactional read of "c/hot" without waiting for the reply, and returns the request
  // id so the reply can be awaited later.
  auto send_read = [](Client& c) {
    const int64_t id = c.NextId();
    c.ws().SendText(json::serialize(
        json::object{{"id", id}, {"op", "get"}, {"path", "c/hot"}, {"transaction", true}}));
    return id;
  };
  auto version_of = [](const json::object& reply) {
    return reply.at("result").at("doc").at("version").as_int64();
  };

  const int64_t v0 = version_of(a->ReplyTo(send_read(*a)));
  const int64_t b_read = send_read(*b);
  // While a holds the turn, b's read must not be answered within the 150 wait.
  EXPECT_FALSE(b->NextRaw(150)) << "b read while a held its turn";
  json::array writes{{{"kind", "set"},
                      {"path", "c/hot"},
                      {"fields", {{"n", 1}}},
                      {"precondition", {{"version", v0}}}}};
  ASSERT_EQ(ErrorCode(Commit(*a, writes, /*transaction=*/true)), "ok");
  // a's commit ended its turn, so b's pending read is answered now and sees n = 1.
  const auto after = b->ReplyTo(b_read);
  EXPECT_EQ(after.at("result").at("doc").at("fields").at("n"), 1) << json::serialize(after);

  // b never commits: a's next read waits until b's turn runs out.
  const int64_t a_read = send_read(*a);
  EXPECT_FALSE(a->NextRaw(150)) << "a read while b held its turn";
  // Moves the fixture clock 200 ms ahead. That is past how long b's unused turn may last, so b's
  // turn ends and a's read gets through.
  now_micros_ += 200'000;
  EXPECT_EQ(ErrorCode(a->ReplyTo(a_read)), "ok");

  // a holds the turn now and leaves: b reads at once.
  const int64_t b_again = send_read(*b);
  EXPECT_FALSE(b->NextRaw(100));
  // Dropping a's connection releases its turn, so b's waiting read is answered.
  a.reset();
  EXPECT_EQ(ErrorCode(b->ReplyTo(b_again)), "ok");
}

TEST_F(ProtocolTest, QueriesOverTheWire) {
  auto c = Connect("u1");
  json::array writes;
  // Thirty check-ins. Document "u{i%3}_{i}" belongs to user u{i%3} and has weekStart i, so u1 owns
  // i = 1, 4, …, 28.
  for (int i = 0; i < 30; ++i) {
    writes.push_back(
        {{"kind", "set"},
         {"path", "orgs/o1/checkins/u" + std::to_string(i % 3) + "_" + std::to_string(i)},
         {"fields", {{"userId", "u" + std::to_string(i % 3)}, {"weekStart", {{"$time", i}}}}}});
  }
  ASSERT_EQ(ErrorCode(Commit(*c, writes)), "ok");
  auto page = [&](json::object query) {
    auto r = c->Call("query", {{"query", std::move(query)}});
    std::vector<std::string> ids;
    for (const auto& d : r.at("result").at("docs").as_array()) {
      std::string path(d.at("path").as_string());
      ids.push_back(path.substr(path.rfind('/') + 1));
    }
    return ids;
  };
  json::object q =
      J(R"({"collection":"orgs/o1/checkins","where":[{"field":["userId"],"op":"==","value":"u1"}],
                         "orderBy":{"field":["weekStart"],"direction":"desc"},"limit":3})")
          .as_object();
  // u1, newest first, three at most: 28, 25, 22.
  EXPECT_EQ(page(q), (std::vector<std::string>{"u1_28", "u1_25", "u1_22"}));
  // The cursor gives the last row's ordering value and id, so the next page starts after u1_22:
  // 19, 16, 13.
  q["startAfter"] = J(R"({"value":{"$time":22},"id":"u1_22"})");
  EXPECT_EQ(page(q), (std::vector<std::string>{"u1_19", "u1_16", "u1_13"}));
  // "in" over u0 and u2, together with weekStart < 3, matches i = 0 (u0) and i = 2 (u2). i = 1
  // belongs to u1.
  EXPECT_EQ(
      page(
          J(R"({"collection":"orgs/o1/checkins","where":[{"field":["userId"],"op":"in","value":["u0","u2"]},
                       {"field":["weekStart"],"op":"<","value":{"$time":3}}]})")
              .as_object()),
      (std::vector<std::string>{"u0_0", "u2_2"}));
}

TEST_F(ProtocolTest, BadInputGetsAClearErrorAndTheConnectionStaysUsable) {
  auto c = Connect("u1");
  // 1502 bytes in all.
  std::string long_path = "c/" + std::string(1500, 'x');
  std::string deep = "1";
  // Twenty-one maps nested around a number.
  for (int i = 0; i < 21; ++i) deep = "{\"k\":" + deep + "}";
  std::string too_deep = "1";
  // Seventy arrays nested around a number.
  for (int i = 0; i < 70; ++i) too_deep = "[" + too_deep + "]";
  std::string in31 = "1";
  // Thirty-one values for one "in" filter.
  for (int i = 0; i < 30; ++i) in31 += ",1";
  struct Case {
    std::string frame;
    std::string code;
    std::string mentions;
  };
  // Each frame carries its own id, so its error reply can be read and checked. In the last frame,
  // "id" comes after the over-deep value, and a reply with an error code is still expected for it.
  const Case cases[] = {
      {R"({"id":1,"op":"teleport"})", "invalid-argument", "unknown operation 'teleport'"},
      {R"({"id":2})", "invalid-argument", "'op'"},
      {R"({"id":3,"op":"get","path":"orgs//x"})", "invalid-argument", "empty segment"},
      {R"({"id":4,"op":"get","path":"orgs/../x"})", "invalid-argument", "'..'"},
      {R"({"id":5,"op":"get","path":")" + long_path + R"("})", "invalid-argument", "1500 bytes"},
      {R"({"id":6,"op":"get","path":"orgs"})", "invalid-argument", "collection path"},
      {R"({"id":7,"op":"get","path":42})", "invalid-argument", "'path'"},
      {R"({"id":8,"op":"commit","writes":[{"kind":"set","path":"c/d","fields":{"v":{"$time":"x"}}}]})",
       "invalid-argument", "v: $time needs an integer"},
      {R"({"id":9,"op":"commit","writes":[{"kind":"set","path":"c/d","fields":)" + deep + "}]}",
       "invalid-argument", "deeper than 20"},
      {R"({"id":10,"op":"commit","writes":[{"kind":"merge","path":"c/d"}]})", "invalid-argument",
       "unknown kind 'merge'"},
      {R"({"id":11,"op":"commit","writes":[{"kind":"set","path":"c/d","fields":{"big":")" +
           std::string(1024 * 1024 + 10, 'x') + R"("}}]})",
       "invalid-argument", "1 MiB"},
      {R"({"id":12,"op":"query","query":{"collection":"c","where":[{"field":["a"],"op":"in","value":[)" +
           in31 + "]}]}}",
       "invalid-argument", "more than 30 values"},
      {R"({"id":13,"op":"query","query":{"collection":"c","where":[{"field":["a"],"op":"~","value":1}]}})",
       "invalid-argument", "unknown filter operator '~'"},
      {R"({"id":14,"op":"commit","writes":[]})", "invalid-argument", "at least one write"},
      {R"({"id":15,"op":"commit","writes":[{"kind":"set","path":"c/d","fields":{"v":"a\u0000b"}}]})",
       "invalid-argument", "v: strings may not contain NUL"},
      {R"({"id":16,"op":"commit","writes":[{"kind":"set","path":"c/d","fields":{"m":{"a\u0000":1}}}]})",
       "invalid-argument", "m: map keys may not contain NUL"},
      {R"({"id":17,"op":"commit","writes":[{"kind":"update","path":"c/d",
           "updates":[{"field":["a\u0000"],"value":1}]}]})",
       "invalid-argument", "contains NUL"},
      {R"({"id":18,"op":"commit","writes":[{"kind":"set","path":"c/d","fields":{"v":)" + too_deep +
           "}}]}",
       "invalid-argument", "nested deeper than 64"},
      {R"({"op":"query","query":{"collection":"c","where":)" + too_deep + R"(}, "id" : 19 })",
       "invalid-argument", "nested deeper than 64"},
  };
  // All cases run on one connection. Each must get a reply with the code and a message containing
  // the expected text, which shows the connection stays open after each error.
  for (const auto& tc : cases) {
    c->ws().SendText(tc.frame);
    auto reply = c->NextRaw(5000);
    ASSERT_TRUE(reply) << tc.frame.substr(0, 120);
    EXPECT_EQ(ErrorCode(*reply), tc.code) << tc.frame.substr(0, 120);
    EXPECT_NE(ErrorMessage(*reply).find(tc.mentions), std::string::npos)
        << ErrorMessage(*reply) << " / " << tc.frame.substr(0, 120);
  }
  // Frames without a usable id get a general error frame.
  const std::string deep_without_id = R"({"op":"get","x":)" + too_deep + "}";
  // These frames either do not parse, are not an object, lack an id or carry a negative id. Each
  // must still get a reply, of type "error".
  for (const std::string& frame :
       {std::string("not json"), std::string("[1,2]"), std::string(R"({"op":"get"})"),
        std::string(R"({"id":-1,"op":"get"})"), deep_without_id}) {
    c->ws().SendText(frame);
    auto reply = c->NextRaw(5000);
    ASSERT_TRUE(reply) << frame;
    EXPECT_EQ(reply->at("type"), "error") << frame;
  }
  // None of the rejected commits reached the store.
  EXPECT_FALSE(store_->LastSequence() > 0);
  // The same connection still commits normally.
  EXPECT_EQ(ErrorCode(Commit(*c, J(R"([{"kind":"set","path":"c/ok","fields":{}}])").as_array())),
            "ok");

  // More than 100 subscriptions on one connection are refused.
  for (int i = 0; i < 100; ++i) {
    auto r = c->Call("listen", {{"target", {{"doc", "c/d" + std::to_string(i)}}}});
    ASSERT_EQ(ErrorCode(r), "ok") << i;
  }
  // The 101st subscription on the connection is refused.
  auto over = c->Call("listen", {{"target", {{"doc", "c/extra"}}}});
  EXPECT_EQ(ErrorCode(over), "resource-exhausted") << json::serialize(over);
  EXPECT_NE(ErrorMessage(over).find("at most 100"), std::string::npos);
}

TEST_F(ProtocolTest, ProtocolViolationsCloseWithAReason) {
  // No caller name, so the connection is anonymous.
  auto binary = Connect();
  binary->ws().SendBinary("\x01\x02");
  // Drains frames until Receive gives up, so the close code and reason are set before they are
  // checked.
  while (binary->ws().Receive(5000)) {
  }
  EXPECT_EQ(binary->ws().close_code(), 1003);
  EXPECT_NE(binary->ws().close_reason().find("binary"), std::string::npos);

  // A client still sending its oversized message when the server decides gets the close
  // code, not a reset: the server keeps reading until the client has had its say.
  auto big = Connect();
  const std::size_t size = 8 * 1024 * 1024;
  // 0x81 marks a final text frame. 0xff sets the mask bit with length code 127, which means an
  // 8-byte big-endian length follows, here 8 MiB.
  std::string head = "\x81\xff";
  for (int shift = 56; shift >= 0; shift -= 8) head.push_back(static_cast<char>(size >> shift));
  head.append(4, '\0');  // A zero mask leaves the payload as it is.
  big->ws().SendRaw(head);
  const std::string chunk(64 * 1024, ' ');
  std::size_t sent = 0;
  while (sent < size && big->ws().SendRaw(chunk)) sent += chunk.size();
  EXPECT_EQ(sent, size) << "the server reset the connection while the client was sending";
  while (big->ws().Receive(5000)) {
  }
  EXPECT_TRUE(big->ws().closed());
  // 1009 is the WebSocket close code for a message too big to process.
  EXPECT_EQ(big->ws().close_code(), 1009);

  // Others are unaffected.
  auto other = Connect("u1");
  EXPECT_EQ(ErrorCode(other->Call("get", {{"path", "c/d"}})), "ok");
}

// A client that keeps asking for large documents without reading the replies is cut
// once they pass the per-connection bound; the others are served meanwhile.
TEST_F(ProtocolTest, AClientThatStopsReadingIsCutAndOthersAreServed) {
  auto writer = Connect("u1");
  // A 600 KiB document, so each reply to a get is large.
  ASSERT_EQ(ErrorCode(writer->Call("commit",
                                   {{"writes",
                                     {{{"kind", "set"},
                                       {"path", "c/big"},
                                       {"fields", {{"text", std::string(600 * 1024, 'x')}}}}}}})),
            "ok");
  auto slow = Connect("u2");
  // Up to 200 gets, about 117 MiB of replies, that are never read. Sending stops if the socket
  // refuses. Halfway through, the writer's own request must still be answered.
  for (int i = 0; i < 200; ++i) {
    if (!slow->ws().SendText(R"({"id":)" + std::to_string(i + 1) +
                             R"(,"op":"get","path":"c/big"})")) {
      break;
    }
    if (i == 100) {
      EXPECT_EQ(ErrorCode(writer->Call("get", {{"path", "c/d"}})), "ok");
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Waits up to five seconds for the server to drop the slow connection, leaving only the writer.
  while (live_->Stats().connections > 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(live_->Stats().connections, 1u);
  EXPECT_EQ(ErrorCode(writer->Call("get", {{"path", "c/d"}})), "ok");
}

TEST_F(ProtocolTest, EveryRequestPassesTheAccessPolicyWithTheCaller) {
  // The policy runs on server threads, so the list of uids is guarded by the mutex.
  std::vector<std::string> seen_uids;
  std::mutex mu;
  policy_.get = [&](const AuthContext& ctx, const store::ResourcePath& p, const store::Document*) {
    std::lock_guard lock(mu);
    seen_uids.push_back(ctx.uid);
    return p.str() == "secret/s" ? Decision::Deny("Réservé aux managers.") : Decision::Allow();
  };
  policy_.list = [](const AuthContext& ctx, const store::Query& q) {
    return ctx.authenticated && q.collection.str() != "secret" ? Decision::Allow()
                                                               : Decision::Deny("addon_disabled");
  };
  policy_.write = [](const AuthContext& ctx, const store::ResourcePath&, const store::Document*,
                     const store::Document* after, WriteKind) {
    if (!ctx.authenticated) return Decision::Deny("sign in first");
    // The write policy sees the document as it would be after the write. Adding "vodeRevus" is
    // refused with its own message.
    if (after && after->fields.count("vodeRevus")) return Decision::Deny("server field");
    return Decision::Allow();
  };
  auto anon = Connect();
  EXPECT_EQ(ErrorCode(Commit(*anon, J(R"([{"kind":"set","path":"c/d","fields":{}}])").as_array())),
            "permission-denied");
  auto c = Connect("u7");
  // The set is allowed but the update in the same commit is denied. Because of that, the set is
  // not applied either, as the get below shows.
  auto denied = Commit(*c, J(R"([{"kind":"set","path":"c/a","fields":{}},
                                 {"kind":"update","path":"c/a","updates":[{"field":["vodeRevus"],"value":9}]}])")
                               .as_array());
  EXPECT_EQ(ErrorCode(denied), "permission-denied");
  EXPECT_EQ(ErrorMessage(denied), "server field");
  EXPECT_EQ(c->Call("get", {{"path", "c/a"}}).at("result").at("doc"), nullptr);
  auto secret = c->Call("get", {{"path", "secret/s"}});
  EXPECT_EQ(ErrorCode(secret), "permission-denied");
  EXPECT_EQ(ErrorMessage(secret), "Réservé aux managers.");
  EXPECT_EQ(ErrorMessage(c->Call("query", {{"query", {{"collection", "secret"}}}})),
            "addon_disabled");
  EXPECT_EQ(ErrorCode(c->Call("listen", {{"target", {{"doc", "secret/s"}}}})), "permission-denied");
  std::lock_guard lock(mu);
  // The last policy check saw the caller "u7".
  EXPECT_EQ(seen_uids.back(), "u7");
}

TEST_F(ProtocolTest, AuthenticationRevocationAndExpiry) {
  auto c = Connect();
  EXPECT_EQ(ErrorCode(c->Call("auth", {{"token", "bad"}})), "unauthenticated");
  // In this fixture, tokens are written "uid/session", optionally followed by "/expiry"; the reply
  // is expected to include an "orgId" claim of "o1".
  auto ok = c->Call("auth", {{"token", "u1/sess1"}});
  EXPECT_EQ(ok.at("result").at("uid"), "u1");
  EXPECT_EQ(ok.at("result").at("claims").at("orgId"), "o1");
  ASSERT_EQ(ErrorCode(c->Call("listen", {{"target", {{"doc", "c/d"}}}})), "ok");
  EXPECT_EQ(c->Push().at("type"), "snapshot");
  auto other = Connect("u2/sess2");

  // Renewing the token for the same account keeps the subscription.
  ASSERT_EQ(ErrorCode(c->Call("auth", {{"token", "u1/sess1"}})), "ok");
  // Revoking sess1 first ends the subscription with an "unauthenticated" listenError, then sends a
  // connection-level "unauthenticated" frame and leaves no subscriptions.
  live_->RevokeSession("sess1");
  auto ended = c->Push();
  EXPECT_EQ(ended.at("type"), "listenError");
  EXPECT_EQ(ended.at("error").at("code"), "unauthenticated");
  EXPECT_EQ(c->Push().at("type"), "unauthenticated");
  EXPECT_EQ(live_->Stats().subscriptions, 0u);
  // The other session is untouched; the revoked one can sign in again.
  EXPECT_EQ(ErrorCode(other->Call("get", {{"path", "c/d"}})), "ok");
  EXPECT_EQ(ErrorCode(c->Call("auth", {{"token", "u1/sess3"}})), "ok");

  // An expired token falls back to anonymous at the next request.
  const int64_t soon = now_micros_ + 1000;
  ASSERT_EQ(ErrorCode(c->Call("auth", {{"token", "u1/sess3/" + std::to_string(soon)}})), "ok");
  ASSERT_EQ(ErrorCode(c->Call("listen", {{"target", {{"doc", "c/e"}}}})), "ok");
  EXPECT_EQ(c->Push().at("type"), "snapshot");
  // Moves the clock past expiry. The next request finds the token expired, which ends the
  // subscription and falls back to anonymous.
  now_micros_ += 2000;
  c->Call("get", {{"path", "c/d"}});
  EXPECT_EQ(c->Push().at("type"), "listenError");
  EXPECT_EQ(c->Push().at("type"), "unauthenticated");
}

}  // namespace
}  // namespace tessiv::live::testing
