/*
 * Loads, renders and stores the three record classes of remote synchronisation through a
 * Connection. Init reads one row by ID into the public fields, GetXML writes them as elements,
 * Insert adds a row and stores the generated ID back, and Update rewrites the row the fields name.
 * IDs kept as text are turned into 16-bit numbers with ShortOf before binding. D_SynchroList runs
 * every method through AsSynchroListError, D_FtpList raises its own no-row error, and D_FtpSite
 * reports nothing for a missing row.
 */
#include "remote/RemoteRecords.h"

#include "frame/SystemCommon.h"
#include "frame/XmlElement.h"
#include "platform/CmsError.h"
#include "platform/Variant.h"
#include "site/Site.h"
#include "store/Store.h"

namespace tavro {

TAVRO_REGISTER_CLASS(D_FtpSite);
TAVRO_REGISTER_CLASS(D_FtpList);
TAVRO_REGISTER_CLASS(D_SynchroList);

namespace {

using SystemCommon::EncodeXml;

void Element(std::string& out, std::string_view name, std::string_view value) {
  AppendElement(out, name, value);
}

int16_t ShortOf(std::string_view text, std::string_view field) {
  // An empty text gives 0 without a conversion; for example, a new list with no ListType is stored
  // as type 0.
  if (text.empty()) return 0;
  return Variant(std::string(text)).ToInt16();
}

[[noreturn]] void NoRecord() { Raise(ErrNo::Input, "rs", "无此记录！"); }

// D_SynchroList passes failures on as 9000 with its method and operation in front.
template <class F>
void AsSynchroListError(const char* method, const char* operation, F&& body) {
  try {
    body();
  } catch (...) {
    CmsError e = CurrentError();
    throw CmsError(ErrNo::Template, std::string("D_SynchroList.") + method + "() - " + e.Source(),
                   std::string(operation) + e.Description());
  }
}

}  // namespace

// ---- D_FtpSite ----

void D_FtpSite::Init(int16_t id) {
  // This is a connection of its own, opened from the string given to SetConnectionString and held
  // only for this call.
  auto conn = Site::Connect(connectionString_);
  Init(*conn, id);
}

void D_FtpSite::Init(Connection& conn, int16_t id) {
  RecordSet rs = conn.Query(
      "select FtpID, HostName, Username, Password, Port, IsPassive, RemoteDataPath, "
      "RemoteDataHttpPath from FtpSite where FtpID = ?",
      {Variant(id)});
  // A missing row returns quietly and leaves every field as it was before the call, so the fields
  // are empty only on a fresh object.
  if (rs.Eof()) return;
  FtpID = static_cast<int16_t>(rs.Int("FtpID"));
  HostName = rs.Text("HostName");
  Username = rs.Text("Username");
  Password = rs.Text("Password");
  Port = static_cast<int32_t>(rs.Int("Port"));
  IsPassive = static_cast<int16_t>(rs.Int("IsPassive"));
  RemoteDataPath = rs.Text("RemoteDataPath");
  RemoteDataHttpPath = rs.Text("RemoteDataHttpPath");
}

std::string D_FtpSite::GetXML() const {
  std::string x = "<FtpSite>";
  Element(x, "FtpID", std::to_string(FtpID));
  Element(x, "HostName", EncodeXml(HostName));
  Element(x, "Username", EncodeXml(Username));
  Element(x, "Password", "");
  Element(x, "Port", std::to_string(Port));
  Element(x, "IsPassive", std::to_string(IsPassive));
  Element(x, "RemoteDataPath", EncodeXml(RemoteDataPath));
  Element(x, "RemoteDataHttpPath", EncodeXml(RemoteDataHttpPath));
  return x + "</FtpSite>";
}

void D_FtpSite::Insert(Connection& conn) {
  // conn.Insert returns the generated FtpID, which is narrowed to 16 bits to fit the field.
  FtpID = static_cast<int16_t>(conn.Insert("FtpSite", "FtpID",
                                           {{"HostName", Variant(HostName)},
                                            {"Username", Variant(Username)},
                                            {"Password", Variant(Password)},
                                            {"Port", Variant(Port)},
                                            {"IsPassive", Variant(static_cast<int>(IsPassive))},
                                            {"RemoteDataPath", Variant(RemoteDataPath)},
                                            {"RemoteDataHttpPath", Variant(RemoteDataHttpPath)}}));
}

void D_FtpSite::Update(Connection& conn) {
  ChainedOp("FtpSite", "更新sql操作", [&] {
    // Two statements are used: this one omits the Password column, so an empty Password never
    // overwrites the stored value.
    if (Password.empty()) {
      conn.Execute(
          "update FtpSite set HostName = ?, Username = ?, Port = ?, IsPassive = ?, "
          "RemoteDataPath = ?, RemoteDataHttpPath = ? where FtpID = ?",
          {Variant(HostName), Variant(Username), Variant(Port),
           Variant(static_cast<int>(IsPassive)), Variant(RemoteDataPath),
           Variant(RemoteDataHttpPath), Variant(static_cast<int>(FtpID))});
    } else {
      conn.Execute(
          "update FtpSite set HostName = ?, Username = ?, Password = ?, Port = ?, IsPassive = ?, "
          "RemoteDataPath = ?, RemoteDataHttpPath = ? where FtpID = ?",
          {Variant(HostName), Variant(Username), Variant(Password), Variant(Port),
           Variant(static_cast<int>(IsPassive)), Variant(RemoteDataPath),
           Variant(RemoteDataHttpPath), Variant(static_cast<int>(FtpID))});
    }
  });
}

// ---- D_FtpList ----

void D_FtpList::Init(int16_t id) {
  auto conn = Site::Connect(connectionString_);
  Init(*conn, id);
}

void D_FtpList::Init(Connection& conn, int16_t id) {
  RecordSet rs = conn.Query(
      "select ListID, FtpID, LocalPath, RemotePath, UpdateTime, ListName, ListType from FtpList "
      "where ListID = ?",
      {Variant(id)});
  if (rs.Eof()) NoRecord();
  // ListID, UpdateTime and ListType are kept as the text read; ListType becomes a number again
  // only when it is written.
  ListID = rs.Text("ListID");
  FtpID = static_cast<int16_t>(rs.Int("FtpID"));
  LocalPath = rs.Text("LocalPath");
  RemotePath = rs.Text("RemotePath");
  UpdateTime = rs.Text("UpdateTime");
  ListName = rs.Text("ListName");
  ListType = rs.Text("ListType");
}

std::string D_FtpList::GetXML() const {
  std::string x = "<FtpList>";
  Element(x, "ListID", EncodeXml(ListID));
  Element(x, "FtpID", std::to_string(FtpID));
  Element(x, "LocalPath", EncodeXml(LocalPath));
  Element(x, "RemotePath", EncodeXml(RemotePath));
  Element(x, "UpdateTime", EncodeXml(UpdateTime));
  Element(x, "ListName", EncodeXml(ListName));
  Element(x, "ListType", EncodeXml(ListType));
  return x + "</FtpList>";
}

void D_FtpList::Insert(Connection& conn) {
  // UpdateTime is not among the columns written; the generated key is stored back as text in
  // ListID.
  const int64_t id =
      conn.Insert("FtpList", "ListID",
                  {{"FtpID", Variant(static_cast<int>(FtpID))},
                   {"LocalPath", Variant(LocalPath)},
                   {"RemotePath", Variant(RemotePath)},
                   {"ListName", Variant(ListName)},
                   {"ListType", Variant(static_cast<int>(ShortOf(ListType, "ListType")))}});
  ListID = std::to_string(id);
}

void D_FtpList::Update(Connection& conn) {
  // UpdateTime is left out, so an edit keeps the time the list was last sent. ListID goes through
  // ShortOf, so an empty ListID looks for ID 0.
  const int64_t changed = conn.Execute(
      "update FtpList set FtpID = ?, LocalPath = ?, ListName = ?, RemotePath = ?, ListType = ? "
      "where ListID = ?",
      {Variant(static_cast<int>(FtpID)), Variant(LocalPath), Variant(ListName), Variant(RemotePath),
       Variant(static_cast<int>(ShortOf(ListType, "ListType"))),
       Variant(static_cast<int>(ShortOf(ListID, "ListID")))});
  if (changed == 0) NoRecord();
}

// ---- D_SynchroList ----

void D_SynchroList::Init(int16_t id) {
  // Init(conn, id) wraps its own errors as well, so a missing row reaches the caller with source
  // "D_SynchroList.Init() - D_SynchroList.Init() - rs".
  AsSynchroListError("Init", "同步列表类：初始化记录－ ", [&] {
    auto conn = Site::Connect(connectionString_);
    Init(*conn, id);
  });
}

void D_SynchroList::Init(Connection& conn, int16_t id) {
  AsSynchroListError("Init", "同步列表类：初始化记录－ ", [&] {
    RecordSet rs = conn.Query(
        "select ListID, ListName, FtpID, UpdateTime, ChannelID from SynchroList where ListID = ?",
        {Variant(id)});
    if (rs.Eof()) NoRecord();
    ListID = rs.Text("ListID");
    ListName = rs.Text("ListName");
    FtpID = static_cast<int16_t>(rs.Int("FtpID"));
    UpdateTime = rs.Text("UpdateTime");
    ChannelID = rs.Text("ChannelID");
  });
}

std::string D_SynchroList::GetXML() const {
  std::string x;
  // x is filled inside the wrapper and returned after it, so a failure while building raises
  // instead of returning a partial document.
  AsSynchroListError("GetXML", "同步列表类：提取XML记录－ ", [&] {
    x = "<SynchroList>";
    Element(x, "ListID", EncodeXml(ListID));
    Element(x, "ListName", EncodeXml(ListName));
    Element(x, "FtpID", std::to_string(FtpID));
    Element(x, "UpdateTime", EncodeXml(UpdateTime));
    Element(x, "ChannelID", EncodeXml(ChannelID));
    x += "</SynchroList>";
  });
  return x;
}

void D_SynchroList::Insert(Connection& conn) {
  AsSynchroListError("Insert", "同步列表类：新增记录－ ", [&] {
    // An empty ChannelID is stored as 0; any other text goes through Variant's integer conversion.
    const int32_t channel = ChannelID.empty() ? 0 : Variant(ChannelID).ToInt32();
    const int64_t id = conn.Insert("SynchroList", "ListID",
                                   {{"ListName", Variant(ListName)},
                                    {"FtpID", Variant(static_cast<int>(FtpID))},
                                    {"ChannelID", Variant(channel)}});
    ListID = std::to_string(id);
  });
}

void D_SynchroList::Update(Connection& conn) {
  AsSynchroListError("Update", "同步列表类：更新记录－ ", [&] {
    const int32_t channel = ChannelID.empty() ? 0 : Variant(ChannelID).ToInt32();
    const int64_t changed = conn.Execute(
        "update SynchroList set ListName = ?, FtpID = ?, ChannelID = ? where ListID = ?",
        {Variant(ListName), Variant(static_cast<int>(FtpID)), Variant(channel),
         Variant(static_cast<int>(ShortOf(ListID, "ListID")))});
    if (changed == 0) NoRecord();
  });
}

}  // namespace tavro
