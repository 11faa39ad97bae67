// The session stores of the HTTP host: in memory, and in the site's database, where several
// servers share them.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "host/Host.h"
#include "host/Sessions.h"
#include "support/TestDb.h"

namespace tavro {
namespace {

using namespace std::chrono_literals;

// ---- The values as text ----

TEST(SessionItems, EveryKindOfValueSurvivesTheTableAndMalformedTextIsRefused) {
  Session session;
  // The value holds non-ASCII text, quotes, spaces and a colon, which the encoding must carry
  // unchanged.
  session.Set("AdminName", Variant("张三 \"x\" 1:2"));
  session.Set("AdminId", Variant(int64_t{-42}));
  session.Set("IsAdmin", Variant(true));
  session.Set("Ratio", Variant(0.1));
  session.Set("Nothing", Variant::MakeNull());
  session.Set("Blank", Variant());
  session.Set("Empty", Variant(""));
  session.Set("When", Variant(DateTime{2006, 5, 12, 14, 5, 9, 250}));
  // The key itself is shaped like the encoding's length-prefixed text.
  session.Set("12:ab", Variant("key with digits and a colon"));

  const std::string text = EncodeSessionItems(session);
  Session back;
  ASSERT_TRUE(DecodeSessionItems(text, back));
  // Items compares keys and values; the checks below make sure each kind comes back as the same
  // kind.
  EXPECT_EQ(back.Items(), session.Items());
  EXPECT_TRUE(back.Get("IsAdmin").IsBool());
  EXPECT_TRUE(back.Get("Ratio").IsDouble());
  EXPECT_TRUE(back.Get("When").IsDate());
  EXPECT_TRUE(back.Get("Nothing").IsNull());

  // One case cuts the real encoding by a byte; the others are short strings whose lengths or
  // markers don't fit the text.
  for (const std::string& bad :
       {text.substr(0, text.size() - 1), std::string("3:abcx0:"), std::string("3:abci2:x1"),
        std::string("99:ab"), std::string("x:ab")}) {
    Session none;
    EXPECT_FALSE(DecodeSessionItems(bad, none)) << bad;
    // A refused decode must leave the target session empty, not partly filled.
    EXPECT_TRUE(none.Items().empty()) << bad;
  }
}

// ---- Both stores ----

enum class Kind { Memory, Database };

class SessionStoreTest : public test::DbTest, public ::testing::WithParamInterface<Kind> {
 protected:
  // The parameter picks the store; both kinds get the same idle time and cap, 20 minutes and 100
  // sessions by default.
  std::unique_ptr<SessionStore> Make(std::chrono::minutes idle = 20min, size_t max = 100) {
    if (GetParam() == Kind::Memory) return std::make_unique<MemorySessionStore>(idle, max);
    return std::make_unique<DatabaseSessionStore>(connectionString(), idle, max);
  }
};

TEST_P(SessionStoreTest, KeepsFindsRotatesAndDropsSessions) {
  auto store = Make();
  auto session = std::make_shared<Session>();
  session->Set("verifycode", Variant("ab12"));
  const std::string id = store->Add(session);
  ASSERT_EQ(id.size(), 32u);
  EXPECT_EQ(store->Count(), 1u);

  // An empty id, a short id, and an unknown id of the right length all give null.
  for (const std::string& unknown : {std::string(), std::string("nope"), std::string(32, 'a')}) {
    EXPECT_EQ(store->Find(unknown), nullptr) << unknown;
  }

  // What a request stores is there for the next request.
  auto found = store->Find(id);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Get("VerifyCode").ToText(), "ab12");
  found->Set("AdminId", Variant(int64_t{1}));
  // Keep writes the changed session back, so the next Find sees AdminId.
  store->Keep(id, found);
  auto next = store->Find(id);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->Get("adminid").ToInt64(), 1);

  // A sign-in gives a new identifier; the old one is worth nothing.
  const std::string rotated = store->Rotate(id, next);
  // After rotation the old id finds nothing, the new one carries the values, and the count stays
  // 1.
  EXPECT_NE(rotated, id);
  EXPECT_EQ(store->Find(id), nullptr);
  ASSERT_NE(store->Find(rotated), nullptr);
  EXPECT_EQ(store->Find(rotated)->Get("AdminId").ToInt64(), 1);
  EXPECT_EQ(store->Count(), 1u);

  // A session dropped (signed out) while a request ran stays dropped.
  auto running = store->Find(rotated);
  store->Drop(rotated);
  running->Set("AdminName", Variant("late"));
  // Keep after Drop must not bring the session back.
  store->Keep(rotated, running);
  EXPECT_EQ(store->Find(rotated), nullptr);
  EXPECT_EQ(store->Count(), 0u);
}

TEST_P(SessionStoreTest, IdleSessionsExpireAndTheCapDropsTheLongestIdle) {
  {
    // With an idle time of zero, the session has expired after the 5 ms sleep.
    auto store = Make(0min);
    auto session = std::make_shared<Session>();
    session->Set("v", Variant("x"));
    const std::string id = store->Add(session);
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(store->Find(id), nullptr);
    EXPECT_EQ(store->Count(), 0u);
  }

  // With a cap of 3, each Add past the third removes the longest idle session; the 3 ms sleeps
  // keep their idle times apart.
  auto store = Make(20min, 3);
  std::vector<std::string> ids;
  for (int i = 0; i < 6; ++i) {
    auto session = std::make_shared<Session>();
    session->Set("v", Variant("v" + std::to_string(i)));
    ids.push_back(store->Add(session));
    EXPECT_LE(store->Count(), 3u);
    std::this_thread::sleep_for(3ms);
  }
  ASSERT_NE(store->Find(ids[5]), nullptr);
  EXPECT_EQ(store->Find(ids[5])->Get("v").ToText(), "v5");
  EXPECT_EQ(store->Find(ids[0]), nullptr);
}

// The name generator gives readable suffixes "Memory" and "Database".
INSTANTIATE_TEST_SUITE_P(Stores, SessionStoreTest, ::testing::Values(Kind::Memory, Kind::Database),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           return std::string(info.param == Kind::Memory ? "Memory" : "Database");
                         });

// ---- The database store ----

class DatabaseSessionTest : public test::DbTest {};

TEST_F(DatabaseSessionTest, TwoServersShareSessionsAndTheTableHoldsNoIdentifier) {
  // Two stores on one connection string stand for two servers sharing the table.
  DatabaseSessionStore first(connectionString(), 20min, 100);
  DatabaseSessionStore second(connectionString(), 20min, 100);

  auto session = std::make_shared<Session>();
  session->Set("AdminName", Variant("admin"));
  const std::string id = first.Add(session);

  auto there = second.Find(id);
  ASSERT_NE(there, nullptr);
  EXPECT_EQ(there->Get("AdminName").ToText(), "admin");
  there->Set("IPur", Variant("3,5"));
  second.Keep(id, there);
  EXPECT_EQ(first.Find(id)->Get("IPur").ToText(), "3,5");

  // Whoever reads the table learns no identifier a browser could send.
  RecordSet rs = conn().Query("select SessionKey, Items from HostSession");
  ASSERT_FALSE(rs.Eof());
  // The stored key has 64 characters, and neither column contains the 32-character id.
  EXPECT_EQ(rs.Text(0).size(), 64u);
  EXPECT_EQ(rs.Text(0).find(id), std::string::npos);
  EXPECT_EQ(rs.Text(1).find(id), std::string::npos);
  // Exactly one row exists.
  rs.MoveNext();
  EXPECT_TRUE(rs.Eof());

  // Signed out through one server: gone on the other.
  first.Drop(id);
  EXPECT_EQ(second.Find(id), nullptr);
}

TEST_F(DatabaseSessionTest, ARequestThatChangesNothingDoesNotWriteItsSessionBack) {
  DatabaseSessionStore store(connectionString(), 20min, 100);
  auto session = std::make_shared<Session>();
  session->Set("AdminName", Variant("admin"));
  const std::string id = store.Add(session);

  // Another server stores a value while this request runs; this request changed nothing, so
  // the other's value stays.
  auto mine = store.Find(id);
  auto theirs = store.Find(id);
  theirs->Set("verifycode", Variant("zz99"));
  store.Keep(id, theirs);
  // mine is unchanged, so keeping it does not overwrite the value theirs stored.
  store.Keep(id, mine);
  EXPECT_EQ(store.Find(id)->Get("verifycode").ToText(), "zz99");

  // An expired row is not found and is removed.
  conn().Execute("update HostSession set ExpiresAt = ?", {Variant(int64_t{1000})});
  EXPECT_EQ(store.Find(id), nullptr);
  EXPECT_EQ(conn().Scalar("select count(*) from HostSession").ToInt64(), 0);
}

TEST_F(DatabaseSessionTest, TheStoreFollowsTheSiteSettingAndFallsBackToMemoryWithoutTheTable) {
  struct Case {
    const char* setting;
    bool dropTable;
    bool shared;  // a second store of the same site sees the first one's sessions
  };
  const Case cases[] = {
      {"memory", false, false}, {"database", false, true}, {"database", true, false}};
  for (const Case& c : cases) {
    if (c.dropTable) conn().ExecuteDirect("drop table HostSession");
    Application app;
    app.Set("ConnectionString", Variant(connectionString()));
    app.Set("SessionStore", Variant(c.setting));
    auto one = MakeSessionStore(app, 20min, 100);
    auto two = MakeSessionStore(app, 20min, 100);
    auto session = std::make_shared<Session>();
    session->Set("v", Variant("x"));
    const std::string id = one->Add(session);
    EXPECT_EQ(two->Find(id) != nullptr, c.shared) << c.setting << " " << c.dropTable;
    // Whatever the setting, a store always finds its own session.
    EXPECT_NE(one->Find(id), nullptr) << c.setting << " " << c.dropTable;
  }
}

}  // namespace
}  // namespace tavro
