/*
 * Keeps visitor sessions either in a mutex-guarded map of this process or in the HostSession
 * table, behind the SessionStore interface that MakeSessionStore chooses from the application
 * settings. Both stores hand out new random identifiers on Add and Rotate, drop expired sessions
 * in batches and, past the cap, the longest idle tenth. The database store keeps only the SHA-256
 * of an identifier and the values as text from EncodeSessionItems, read back through
 * DecodeSessionItems into a StoredSession that remembers what it loaded, so Keep writes only a
 * change or a due expiry. The cookie helpers build the Set-Cookie values for the identifier and
 * its token.
 */
#include "host/Sessions.h"

#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/Sha256.h"
#include "platform/ValueStore.h"
#include "site/Site.h"
#include "store/Store.h"

namespace tavro {

namespace {

std::string NewId() {
  unsigned char bytes[16];
  // RAND_bytes answers 1 on success; anything else raises, so no identifier is made from unfilled
  // bytes.
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    Raise(ErrNo::InvalidArgument, "HttpHost.Session",
          "无法生成会话标识 (the random generator failed)");
  }
  return HexText(bytes, sizeof bytes);
}

}  // namespace

// An AdminId that reads as empty text counts as anonymous.
bool IsSignedInSession(const Session& session) { return !session.Get("AdminId").ToText().empty(); }

// ---- Memory ----

MemorySessionStore::MemorySessionStore(std::chrono::minutes idle, size_t maxSessions)
    : idle_(idle), maxSessions_(std::max<size_t>(1, maxSessions)) {}

std::shared_ptr<Session> MemorySessionStore::Find(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto now = Clock::now();
  Sweep(now);
  if (id.empty()) return nullptr;
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return nullptr;
  // The asked-for session is checked against idle_ here even when the last sweep is recent, so it
  // never outlives its idle time.
  if (now - it->second.lastUsed > idle_) {
    sessions_.erase(it);
    return nullptr;
  }
  it->second.lastUsed = now;
  return it->second.session;
}

// Runs with mutex_ already held by Add or Rotate; MakeRoom and the map take no lock of their own.
void MemorySessionStore::Put(const std::string& id, std::shared_ptr<Session> session) {
  const bool signedIn = IsSignedInSession(*session);
  MakeRoom(signedIn);
  sessions_[id] = Entry{std::move(session), Clock::now(), signedIn};
}

std::string MemorySessionStore::Add(std::shared_ptr<Session> session) {
  std::lock_guard lock(mutex_);
  std::string id = NewId();
  Put(id, std::move(session));
  return id;
}

std::string MemorySessionStore::Rotate(const std::string& id, std::shared_ptr<Session> session) {
  std::lock_guard lock(mutex_);
  sessions_.erase(id);
  std::string newId = NewId();
  Put(newId, std::move(session));
  return newId;
}

void MemorySessionStore::Keep(const std::string& id, const std::shared_ptr<Session>&) {
  // The request worked on the stored object itself: the idle time restarts, and the session
  // counts as signed in or not by what it holds now.
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return;
  it->second.lastUsed = Clock::now();
  it->second.signedIn = IsSignedInSession(*it->second.session);
}

void MemorySessionStore::Drop(const std::string& id) {
  std::lock_guard lock(mutex_);
  sessions_.erase(id);
}

size_t MemorySessionStore::Count() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

void MemorySessionStore::Sweep(Clock::time_point now) {
  // The session asked for is checked on its own; the others go at most 30 s late.
  if (now - lastSweep_ < std::chrono::seconds(30)) return;
  lastSweep_ = now;
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    it = now - it->second.lastUsed > idle_ ? sessions_.erase(it) : std::next(it);
  }
}

// A new session displaces only sessions of its own kind: anonymous ones never push out signed-in
// ones, nor the reverse.
void MemorySessionStore::MakeRoom(bool signedIn) {
  auto ofKind = [&] {
    return static_cast<size_t>(std::count_if(sessions_.begin(), sessions_.end(), [&](auto& e) {
      return e.second.signedIn == signedIn;
    }));
  };
  if (sessions_.size() < maxSessions_) return;
  size_t count = ofKind();
  if (count < maxSessions_) return;
  // A time 30 s ahead passes the sweep's 30-second gate and also removes sessions within 30 s of
  // their idle limit, before any live one is dropped.
  Sweep(Clock::now() + std::chrono::seconds(30));
  count = ofKind();
  if (count < maxSessions_) return;
  // The longest idle tenth (at least one) of the same kind makes room, so a full store is not
  // sorted per request.
  std::vector<std::pair<Clock::time_point, std::string>> byAge;
  byAge.reserve(count);
  for (const auto& [id, entry] : sessions_) {
    if (entry.signedIn == signedIn) byAge.emplace_back(entry.lastUsed, id);
  }
  // With maxSessions_ 1000 and 1000 of the kind, drop = 1000 - 1000 + 1 + 100 = 101; with a cap of
  // 5 it is 1 + 0 = 1.
  size_t drop = std::max<size_t>(1, count - maxSessions_ + 1 + maxSessions_ / 10);
  drop = std::min(drop, byAge.size());
  std::nth_element(byAge.begin(), byAge.begin() + static_cast<std::ptrdiff_t>(drop - 1),
                   byAge.end());
  for (size_t i = 0; i < drop; ++i) sessions_.erase(byAge[i].second);
}

// ---- Encoding of the values ----

namespace {

// A field is its byte length in decimal, a colon and the bytes, so any byte, colons included,
// passes through: "AdminId" becomes "7:AdminId".
void Field(std::string& out, std::string_view text) {
  out += std::to_string(text.size());
  out += ':';
  out += text;
}

// Reads "<length>:<bytes>" at `at`; false when it is not there.
bool ReadField(std::string_view text, size_t& at, std::string_view& field) {
  size_t colon = text.find(':', at);
  // One to 12 characters may stand before the colon, and from_chars must read all of them as the
  // length.
  if (colon == std::string_view::npos || colon == at || colon - at > 12) return false;
  size_t length = 0;
  auto [end, ec] = std::from_chars(text.data() + at, text.data() + colon, length);
  if (ec != std::errc() || end != text.data() + colon) return false;
  // A length reaching past the end of text fails instead of yielding a short field.
  if (length > text.size() - colon - 1) return false;
  field = text.substr(colon + 1, length);
  at = colon + 1 + length;
  return true;
}

template <typename T>
bool ParseNumber(std::string_view text, T& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

// Each item is a key field, one kind letter and a value field; an integer AdminId of 5 gives
// "7:AdminIdi1:5".
std::string EncodeSessionItems(const Session& session) {
  std::string out;
  for (const auto& [key, value] : session.Items()) {
    Field(out, key);
    if (value.IsEmpty()) {
      out += 'e';
      Field(out, "");
    } else if (value.IsNull()) {
      out += 'n';
      Field(out, "");
    } else if (value.IsBool()) {
      out += 'b';
      Field(out, value.ToBool() ? "1" : "0");
    } else if (value.IsInt()) {
      out += 'i';
      Field(out, std::to_string(value.ToInt64()));
    } else if (value.IsDouble()) {
      char buffer[40];
      // %.17g prints enough digits for strtod to give back the same double.
      std::snprintf(buffer, sizeof buffer, "%.17g", value.ToDouble());
      out += 'd';
      Field(out, buffer);
    } else if (value.IsDate()) {
      out += 't';
      Field(out, value.ToDate().ToIsoMillis());
    } else {
      out += 's';
      Field(out, value.ToText());
    }
  }
  return out;
}

bool DecodeSessionItems(std::string_view text, Session& session) {
  std::vector<std::pair<std::string, Variant>> items;
  size_t at = 0;
  while (at < text.size()) {
    std::string_view key, field;
    // A kind letter must follow the key; text ending right after the key is malformed.
    if (!ReadField(text, at, key) || at >= text.size()) return false;
    const char kind = text[at++];
    if (!ReadField(text, at, field)) return false;
    Variant value;
    switch (kind) {
      case 'e':
        break;
      case 'n':
        value = Variant::MakeNull();
        break;
      case 'b':
        value = Variant(field == "1");
        break;
      case 'i': {
        int64_t n = 0;
        if (!ParseNumber(field, n)) return false;
        value = Variant(n);
        break;
      }
      case 'd': {
        char* end = nullptr;
        std::string number(field);
        // strtod needs a terminated string, hence the copy; an empty field or one with characters
        // after the number fails.
        double d = std::strtod(number.c_str(), &end);
        if (number.empty() || *end != '\0') return false;
        value = Variant(d);
        break;
      }
      case 't': {
        auto date = DateTime::ParseIsoMillis(field);
        if (!date) return false;
        value = Variant(*date);
        break;
      }
      case 's':
        value = Variant(std::string(field));
        break;
      default:
        return false;
    }
    items.emplace_back(std::string(key), std::move(value));
  }
  // Values are set only after the whole text parsed, so malformed text leaves the session as it
  // was.
  for (auto& [key, value] : items) session.Set(key, std::move(value));
  return true;
}

// ---- Database ----

namespace {

// A session read from the table, with what it held then (to write back only a change).
class StoredSession final : public Session {
 public:
  // The encoded items as read from the table; Keep compares them with a new encoding to see
  // whether the request changed anything.
  std::string loaded;
  int64_t expiresAt = 0;
};

// Milliseconds since the epoch: the servers sharing a database share its clock.
int64_t EpochNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The table keeps the digest of an identifier: whoever reads the table cannot use its rows.
std::string KeyOf(const std::string& id) { return Sha256Hex(id); }

// An identifier the host handed out: 32 lower-case hexadecimal digits.
bool WellFormed(const std::string& id) {
  // Anything else, such as an empty or made-up cookie value, is turned away before a digest or a
  // query is made.
  if (id.size() != 32) return false;
  return std::all_of(id.begin(), id.end(),
                     [](char c) { return Ascii::IsDigit(c) || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::string SessionStore::Token(const std::string& id) const {
  // The first 32 hex digits of the SHA-256 of "TavroToken:" plus the id, so each server computes
  // the same token without storing it.
  return WellFormed(id) ? KeyOf("TavroToken:" + id).substr(0, 32) : std::string();
}

// idleMs_ is the idle time in milliseconds, a negative one taken as zero: 20 minutes give
// 1,200,000.
DatabaseSessionStore::DatabaseSessionStore(std::string connectionString, std::chrono::minutes idle,
                                           size_t maxSessions)
    : connectionString_(std::move(connectionString)),
      idleMs_(std::max<int64_t>(0, idle.count()) * 60 * 1000),
      maxSessions_(std::max<size_t>(1, maxSessions)) {}

bool DatabaseSessionStore::Available(const std::string& connectionString) {
  try {
    auto conn = Site::Connect(connectionString);
    // The query returns no row, so it fails only when the table or the connection is missing, and
    // either gives false.
    conn->Scalar("select count(*) from HostSession where 1 = 0");
    return true;
  } catch (...) {
    return false;
  }
}

std::shared_ptr<Session> DatabaseSessionStore::Find(const std::string& id) {
  if (!WellFormed(id)) return nullptr;
  const int64_t now = EpochNow();
  const std::string key = KeyOf(id);
  auto conn = Site::Connect(connectionString_);
  auto session = std::make_shared<StoredSession>();
  {
    RecordSet rs = conn->Query("select Items, ExpiresAt from HostSession where SessionKey = ?",
                               {Variant(key)});
    if (rs.Eof()) return nullptr;
    session->loaded = rs.Text(0);
    session->expiresAt = rs.Int(1);
  }
  // Rows past their expiry or with undecodable items are deleted by the read that finds them.
  if (session->expiresAt < now || !DecodeSessionItems(session->loaded, *session)) {
    conn->Execute("delete from HostSession where SessionKey = ?", {Variant(key)});
    return nullptr;
  }
  return session;
}

void DatabaseSessionStore::Insert(const std::string& id, const Session& session, int64_t now) {
  auto conn = Site::Connect(connectionString_);
  conn->Execute("insert into HostSession (SessionKey, Items, ExpiresAt) values (?, ?, ?)",
                {Variant(KeyOf(id)), Variant(EncodeSessionItems(session)),
                 Variant(static_cast<int64_t>(now + idleMs_))});
}

std::string DatabaseSessionStore::Add(std::shared_ptr<Session> session) {
  const int64_t now = EpochNow();
  Sweep(now);
  std::string id = NewId();
  Insert(id, *session, now);
  return id;
}

std::string DatabaseSessionStore::Rotate(const std::string& id, std::shared_ptr<Session> session) {
  const int64_t now = EpochNow();
  if (WellFormed(id)) {
    auto conn = Site::Connect(connectionString_);
    conn->Execute("delete from HostSession where SessionKey = ?", {Variant(KeyOf(id))});
  }
  std::string newId = NewId();
  Insert(newId, *session, now);
  return newId;
}

void DatabaseSessionStore::Keep(const std::string& id, const std::shared_ptr<Session>& session) {
  if (!WellFormed(id) || session == nullptr) return;
  try {
    const int64_t now = EpochNow();
    const std::string items = EncodeSessionItems(*session);
    const auto* stored = dynamic_cast<const StoredSession*>(session.get());
    // A session object not read from the table always counts as changed and due.
    const bool changed = stored == nullptr || stored->loaded != items;
    // Moving the expiry costs a write: done once a tenth of the idle time has passed.
    const bool due = stored == nullptr || stored->expiresAt - now < idleMs_ * 9 / 10;
    if (!changed && !due) return;
    auto conn = Site::Connect(connectionString_);
    const Variant expires(static_cast<int64_t>(now + idleMs_));
    // A session dropped meanwhile (signed out through another server) stays dropped.
    if (changed) {
      conn->Execute("update HostSession set Items = ?, ExpiresAt = ? where SessionKey = ?",
                    {Variant(items), expires, Variant(KeyOf(id))});
    } else {
      conn->Execute("update HostSession set ExpiresAt = ? where SessionKey = ?",
                    {expires, Variant(KeyOf(id))});
    }
  } catch (...) {
    // Any failure, a lost connection included, is reported on standard error and swallowed, as the
    // interface promises that Keep never fails.
    CmsError e = CurrentError();
    std::fprintf(stderr, "tavro serve: the session was not kept: %s (%d, %s)\n",
                 e.Description().c_str(), e.Number(), e.Source().c_str());
  }
}

void DatabaseSessionStore::Drop(const std::string& id) {
  if (!WellFormed(id)) return;
  auto conn = Site::Connect(connectionString_);
  conn->Execute("delete from HostSession where SessionKey = ?", {Variant(KeyOf(id))});
}

size_t DatabaseSessionStore::Count() const {
  auto conn = Site::Connect(connectionString_);
  return static_cast<size_t>(conn->Scalar("select count(*) from HostSession where ExpiresAt >= ?",
                                          {Variant(static_cast<int64_t>(EpochNow()))})
                                 .ToInt64());
}

void DatabaseSessionStore::Sweep(int64_t now) {
  {
    std::lock_guard lock(sweepMutex_);
    // Every 30 seconds, and after every tenth of the cap of new sessions.
    ++addedSinceSweep_;
    // With maxSessions_ 1000 the sweep runs once 100 new sessions came or 30,000 ms passed; only
    // the counters are under the lock, the database work runs outside it.
    if (now - lastSweep_ < 30000 && addedSinceSweep_ < std::max<size_t>(1, maxSessions_ / 10)) {
      return;
    }
    lastSweep_ = now;
    addedSinceSweep_ = 0;
  }
  auto conn = Site::Connect(connectionString_);
  conn->Execute("delete from HostSession where ExpiresAt < ?", {Variant(now)});
  // Anonymous sessions are the rows without an AdminId item (EncodeSessionItems writes the key
  // as "7:AdminId"); signed-in ones are few, each made by a sign-in, and go when they expire.
  const std::string anonymous = "Items not like '%7:AdminId%'";
  const int64_t count =
      conn->Scalar("select count(*) from HostSession where " + anonymous).ToInt64();
  const auto cap = static_cast<int64_t>(maxSessions_);
  if (count < cap) return;
  // Past the cap the longest idle tenth (at least one) makes room, as in memory.
  const int64_t drop = std::max<int64_t>(1, count - cap + 1 + cap / 10);
  // Top builds, in the database's own dialect, a select of the drop rows with the earliest expiry;
  // as Keep moves an expiry only after a tenth of the idle time, that order follows idleness
  // within that margin.
  conn->Execute("delete from HostSession where SessionKey in (" +
                    conn->GetDialect().Top(
                        "SessionKey from HostSession where " + anonymous + " order by ExpiresAt",
                        static_cast<int>(drop)) +
                    ")",
                {});
}

std::unique_ptr<SessionStore> MakeSessionStore(const ValueStore& app, std::chrono::minutes idle,
                                               size_t maxSessions) {
  const std::string connectionString = app.Get("ConnectionString").ToText();
  // Only "database", in any letter case, asks for the table; any other value, empty included,
  // keeps sessions in memory.
  if (Ascii::EqualsNoCase(app.Get("SessionStore").ToText(), "database")) {
    if (DatabaseSessionStore::Available(connectionString)) {
      return std::make_unique<DatabaseSessionStore>(connectionString, idle, maxSessions);
    }
    std::fprintf(stderr,
                 "tavro serve: the database has no session table (HostSession); sessions are "
                 "kept in this process's memory\n");
  }
  return std::make_unique<MemorySessionStore>(idle, maxSessions);
}

std::string SessionCookie(const std::string& id) {
  // HttpOnly keeps the identifier from page scripts; Path=/ sends it with every request of the
  // site.
  return std::string(kSessionCookie) + "=" + id + "; Path=/; HttpOnly; SameSite=Lax";
}

std::string ExpiredSessionCookie() {
  return std::string(kSessionCookie) + "=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0";
}

std::string TokenCookie(const std::string& token) {
  // Without HttpOnly the administration scripts can read the token and send it back in
  // X-Tavro-Token; Path=/cms/ and SameSite=Strict keep it to those pages and same-site requests.
  return std::string(kTokenCookie) + "=" + token + "; Path=/cms/; SameSite=Strict";
}

std::string ExpiredTokenCookie() {
  return std::string(kTokenCookie) + "=; Path=/cms/; SameSite=Strict; Max-Age=0";
}

}  // namespace tavro
