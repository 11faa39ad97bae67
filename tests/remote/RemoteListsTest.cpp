// The FTP site record, file and content lists: their commands, records and XML documents.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/CmsError.h"
#include "remote/RemoteFixture.h"
#include "remote/RemoteRecords.h"

namespace tavro::test {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Fixture for the site and list commands. It posts forms, reads the newest log entry, and loads
// FtpSite row 1 through its record class.
class RemoteListsTest : public RemoteTest {
 protected:
  // Adds each pair as a form field in order. The save commands read form values, while the delete
  // commands below take query values instead.
  InProcessRequest Form(const Fields& fields) {
    InProcessRequest r;
    for (const auto& [k, v] : fields) r.Form(k, v);
    return r;
  }
  // Takes the row with the highest LogID, so each check sees only the entry the last command
  // wrote; an empty table gives "<no log>".
  std::string LastLog() {
    RecordSet rs = conn().Query("select LogOpr, Description from Log order by LogID desc");
    return rs.Eof() ? "<no log>" : rs.Text(0) + " | " + rs.Text(1);
  }
  // Reads row 1 through D_FtpSite with the test database's connection string, so the XML is what
  // the record class builds from the stored row, not what a command echoed.
  std::string SiteXml() {
    D_FtpSite site;
    site.SetConnectionString(connectionString());
    site.Init(1);
    return site.GetXML();
  }
};

// A full save redirects to the site view and logs the host name. It stores port 50021 and
// IsPassive "on" as 1, while the record XML still shows an empty Password element.
TEST_F(RemoteListsTest, FtpSiteUpdateKeepsThePasswordAndNeverShowsIt) {
  RecordingResponse r =
      Call("ActionRemote.FtpSiteUpdate", Form({{"HostName", "ftp.example.org"},
                                               {"Username", "u"},
                                               {"Password", "pw-1"},
                                               {"Port", "50021"},
                                               {"IsPassive", "on"},
                                               {"RemoteDataPath", "db/r.mdb"},
                                               {"RemoteDataHttpPath", "/db/r.mdb"}}));
  EXPECT_EQ(r.RedirectUrl(), "/cms/web/remote/ftpsite/view.asp");
  EXPECT_EQ(LastLog(), "配置Ftp站点 | 主机名：ftp.example.org");
  // A port above 32767 is kept.
  EXPECT_EQ(SiteXml(),
            "<FtpSite><FtpID>1</FtpID><HostName>ftp.example.org</HostName><Username>u</Username>"
            "<Password></Password><Port>50021</Port><IsPassive>1</IsPassive><RemoteDataPath>"
            "db/r.mdb</RemoteDataPath><RemoteDataHttpPath>/db/r.mdb</RemoteDataHttpPath>"
            "</FtpSite>");

  // Empty password field and empty IsPassive: the password stays, active mode.
  Call("ActionRemote.FtpSiteUpdate",
       Form({{"HostName", "h2"}, {"Username", "u2"}, {"Password", ""}, {"Port", "21"}}));
  // The second save posted no IsPassive and an empty password. The stored password stays pw-1
  // while passive mode drops to 0.
  RecordSet rs = conn().Query("select HostName, Password, IsPassive, Port from FtpSite");
  EXPECT_EQ(rs.Text(0) + "|" + rs.Text(1) + "|" + rs.Text(2) + "|" + rs.Text(3), "h2|pw-1|0|21");
}

TEST_F(RemoteListsTest, FtpSiteViewShowsTheSiteButNeverItsPassword) {
  // Every call checks that the view answers as XML in GB2312 before handing back the body.
  auto view = [&] {
    RecordingResponse r = Call("XMLRemote.FtpSiteView");
    EXPECT_EQ(r.ContentType(), "text/xml");
    EXPECT_EQ(r.CharSet(), "GB2312");
    return r.Body();
  };
  // Each view body starts with this declaration and stylesheet link, then the node element.
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"GB2312\"?><?xml-stylesheet type=\"text/xsl\" "
      "href=\"/cms/xsl/remote/ftpsite/view.xsl\"?><node>";
  // The site as installed: no password yet.
  EXPECT_EQ(view(), head +
                        "<FtpSite><FtpID>1</FtpID><HostName></HostName><Username></Username>"
                        "<Password></Password><Port>21</Port><IsPassive>1</IsPassive>"
                        "<RemoteDataPath></RemoteDataPath><RemoteDataHttpPath>"
                        "</RemoteDataHttpPath></FtpSite><PasswordStored>False</PasswordStored>"
                        "</node>");

  // No IsPassive field is posted, so the view shows 0. "u<1>" comes back escaped, the non-ASCII
  // host is shown as posted, and PasswordStored turns True while Password stays empty.
  Call("ActionRemote.FtpSiteUpdate", Form({{"HostName", "ftp.例子.org"},
                                           {"Username", "u<1>"},
                                           {"Password", "s3cret-pw"},
                                           {"Port", "2121"},
                                           {"RemoteDataPath", "db/r.mdb"},
                                           {"RemoteDataHttpPath", "/db/r.mdb"}}));
  const std::string saved = view();
  EXPECT_EQ(saved, head +
                       "<FtpSite><FtpID>1</FtpID><HostName>ftp.例子.org</HostName><Username>"
                       "u&lt;1&gt;</Username><Password></Password><Port>2121</Port><IsPassive>0"
                       "</IsPassive><RemoteDataPath>db/r.mdb</RemoteDataPath><RemoteDataHttpPath>"
                       "/db/r.mdb</RemoteDataHttpPath></FtpSite><PasswordStored>True"
                       "</PasswordStored></node>");
  // The stored secret appears nowhere in the view body.
  EXPECT_EQ(saved.find("s3cret"), std::string::npos);

  // Saving the form as it came back (password field empty) keeps the password.
  Call("ActionRemote.FtpSiteUpdate", Form({{"HostName", "ftp.例子.org"},
                                           {"Username", "u<1>"},
                                           {"Password", ""},
                                           {"Port", "2121"},
                                           {"IsPassive", "1"}}));
  // The table confirms that the empty field kept the stored password, while the posted IsPassive 1
  // is saved.
  EXPECT_EQ(conn().Scalar("select Password from FtpSite where FtpID = 1").ToText(), "s3cret-pw");
  EXPECT_NE(view().find("<IsPassive>1</IsPassive>"), std::string::npos);

  // Only a super administrator reads it.
  SignInAsChannelAdmin({AddChannelRow("news", "/news/")});
  // A channel administrator gets the Purview error and none of the site's data.
  const std::string refused = Call("XMLRemote.FtpSiteView").Body();
  EXPECT_EQ(ErrorBackOf(refused), "XMLRemote.FtpSiteView() - Purview | 没有权限！");
  EXPECT_EQ(refused.find("ftp.例子.org"), std::string::npos);
}

// Each case posts a form that lacks or spoils one field and expects the exact error: the command
// and field name, then the message. A port of "x" gets the same message as an empty one. An insert
// missing everything reports ListName first, and an update of unknown ID 77 reports the missing
// record.
TEST_F(RemoteListsTest, CommandChecks) {
  struct Case {
    std::string command;
    Fields fields;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"FtpSiteUpdate",
       {{"Port", "21"}},
       "ActionRemote.FtpSiteUpdate()-HostName | 配置Ftp站点-Ftp站点名不能为空！"},
      {"FtpSiteUpdate",
       {{"HostName", "h"}, {"Port", "x"}},
       "ActionRemote.FtpSiteUpdate()-Port | 配置Ftp站点-端口号不能为空！"},
      {"FtpListInsert",
       {{"LocalPath", ""}},
       "ActionRemote.FtpListInsert()-ListName | 新增文件更新列表-列表名称不能为空！"},
      {"FtpListInsert",
       {{"ListName", "a"}, {"RemotePath", "r"}},
       "ActionRemote.FtpListInsert()-LocalPath | 新增文件更新列表-本地目录不能为空！"},
      {"FtpListInsert",
       {{"ListName", "a"}, {"LocalPath", "/x"}},
       "ActionRemote.FtpListInsert()-RemotePath | 新增文件更新列表-远程目录不能为空！"},
      {"FtpListUpdate",
       {{"ListName", "a"}, {"LocalPath", "/x"}},
       "ActionRemote.FtpListUpdate()-ListID | 修改文件更新列表-更新列表编号不能为空！"},
      {"FtpListUpdate",
       {{"ListName", "a"}, {"ListID", "77"}, {"LocalPath", "/x"}, {"RemotePath", "r"}},
       "ActionRemote.FtpListUpdate()-rs | 修改文件更新列表-无此记录！"},
      {"SynchroListInsert",
       {{"ChannelID", "1"}},
       "ActionRemote.SynchroListInsert()-ListName | 新增内容同步列表-名称不能为空！"},
      {"SynchroListUpdate",
       {{"ListName", "a"}},
       "ActionRemote.SynchroListUpdate()-ListID | 修改内容同步列表-同步内容编号不能为空！"},
      {"FtpListDelete",
       {},
       "ActionRemote.FtpListDelete()-FtpList | 删除文件更新列表-更新列表编号不能为空！"},
      {"SynchroListDelete",
       {},
       "ActionRemote.SynchroListDelete()-SynchroList | 删除内容同步列表-同步内容编号不能为空！"},
  };
  for (const Case& c : cases) {
    RecordingResponse r = Call("ActionRemote." + c.command, Form(c.fields));
    EXPECT_EQ(ErrorBackOf(r.Body()), c.error) << c.command;
  }
  // No failed command may leave a list row behind.
  EXPECT_EQ(conn().Scalar("select count(*) from FtpList").ToInt64(), 0);
}

TEST_F(RemoteListsTest, ListsOfTheSiteFoldersAreRefused) {
  // The refused paths cover each site folder in another letter case, a subfolder, a backslash
  // form, and "/a/../data", which leads back to /data. Each is refused on the LocalPath field.
  for (const std::string path :
       {"/data", "/Data/sub", "/backup", "\\BACKUP", "/cms/x", "/a/../data"}) {
    RecordingResponse r = Call(
        "ActionRemote.FtpListInsert",
        Form({{"ListName", "n"}, {"LocalPath", path}, {"RemotePath", "r"}, {"ListType", "0"}}));
    EXPECT_NE(ErrorBackOf(r.Body()).find("-LocalPath |"), std::string::npos) << path << r.Body();
  }
  // A refused insert stores nothing.
  EXPECT_EQ(conn().Scalar("select count(*) from FtpList").ToInt64(), 0);
  // The root and the folders whose names only start alike are fine.
  for (const std::string path : {"/", "/database", "/cmsite"}) {
    RecordingResponse r = Call(
        "ActionRemote.FtpListInsert",
        Form({{"ListName", "n"}, {"LocalPath", path}, {"RemotePath", "r"}, {"ListType", "0"}}));
    EXPECT_EQ(ErrorBackOf(r.Body()), "<no error>") << path;
  }
}

TEST_F(RemoteListsTest, FileListRecordsRoundTrip) {
  // ListType 1 and a name containing markup are posted. The log keeps the name as typed.
  RecordingResponse r = Call("ActionRemote.FtpListInsert", Form({{"ListName", "新闻 <a>"},
                                                                 {"LocalPath", "/news"},
                                                                 {"RemotePath", "www/news"},
                                                                 {"ListType", "1"}}));
  // This insert answers with a script that moves the browser to the list document, unlike the
  // synchro insert below, which answers with a redirect.
  EXPECT_NE(r.Body().find(Script("location=\"/cms/xml/remote/ftplist/list.asp?xslPath=/cms/"
                                 "xsl/remote/ftplist/list.xsl\";")),
            std::string::npos)
      << r.Body();
  const int id = static_cast<int>(conn().Scalar("select max(ListID) from FtpList").ToInt64());
  EXPECT_EQ(LastLog(), "新增文件更新列表 | 编号：" + std::to_string(id) + ";名称：新闻 <a>");

  Call("ActionRemote.FtpListUpdate", Form({{"ListID", std::to_string(id)},
                                           {"ListName", "n2"},
                                           {"LocalPath", "/n2"},
                                           {"RemotePath", "r2"},
                                           {"ListType", "0"}}));
  EXPECT_EQ(LastLog(), "修改文件更新列表 | 编号：" + std::to_string(id) + ";名称：n2");
  // The record is loaded straight from the table, with the ID narrowed to 16 bits for Init. The
  // XML shows the updated fields, FtpID 1 and an empty UpdateTime.
  D_FtpList list;
  list.SetConnectionString(connectionString());
  list.Init(static_cast<int16_t>(id));
  EXPECT_EQ(list.GetXML(), "<FtpList><ListID>" + std::to_string(id) +
                               "</ListID><FtpID>1</FtpID><LocalPath>/n2</LocalPath><RemotePath>r2"
                               "</RemotePath><UpdateTime></UpdateTime><ListName>n2</ListName>"
                               "<ListType>0</ListType></FtpList>");

  // The edit document.
  RecordingResponse doc =
      Call("XMLRemote.FtpListUpdate", InProcessRequest().Query("ListID", std::to_string(id)));
  // The stylesheet path is matched with its exact letter case, and the FtpList element must follow
  // the node element directly.
  EXPECT_NE(doc.Body().find("href=\"/cms/Xsl/remote/ftpList/update.xsl\"?><node><FtpList>"),
            std::string::npos)
      << doc.Body();
  EXPECT_NE(doc.Body().find("<FtpSiteName></FtpSiteName></node>"), std::string::npos);

  // Delete takes its IDs from the FtpList query value and logs them as an ID set. Afterwards Init
  // on the same ID throws CmsError.
  Call("ActionRemote.FtpListDelete", InProcessRequest().Query("FtpList", std::to_string(id)));
  EXPECT_EQ(conn().Scalar("select count(*) from FtpList").ToInt64(), 0);
  EXPECT_EQ(LastLog(), "删除文件更新列表 | 编号集合：" + std::to_string(id));
  EXPECT_THROW(list.Init(static_cast<int16_t>(id)), CmsError);
}

TEST_F(RemoteListsTest, SynchroListsAndTheJournal) {
  const int channel = AddChannelRow("news", "/news/");
  // A SynchroInfo row for the channel is added first, so the delete below can show that it leaves
  // that row in place.
  conn().Execute("insert into SynchroInfo (SynchroType, ChannelID) values (3, ?)",
                 {Variant(channel)});
  RecordingResponse r = Call("ActionRemote.SynchroListInsert",
                             Form({{"ListName", "镜像"}, {"ChannelID", std::to_string(channel)}}));
  EXPECT_EQ(r.RedirectUrl(),
            "/cms/xml/remote/Synchrolist/list.asp?xslPath=/cms/xsl/remote/Synchrolist/list.xsl");
  const int id = static_cast<int>(conn().Scalar("select max(ListID) from SynchroList").ToInt64());
  EXPECT_EQ(LastLog(), "新增内容同步列表 | 编号：" + std::to_string(id) + ";名称：镜像;所属频道：" +
                           std::to_string(channel));

  // The failure for missing ID 99 comes from inside D_SynchroList.Update, so that method's own
  // location and message are nested under the command's.
  RecordingResponse missing = Call("ActionRemote.SynchroListUpdate",
                                   Form({{"ListID", "99"}, {"ListName", "x"}, {"ChannelID", "1"}}));
  EXPECT_EQ(ErrorBackOf(missing.Body()),
            "ActionRemote.SynchroListUpdate()-D_SynchroList.Update() - rs | "
            "修改内容同步列表-同步列表类：更新记录－ 无此记录！");

  RecordingResponse doc =
      Call("XMLRemote.SynchroListUpdate", InProcessRequest().Query("ListID", std::to_string(id)));
  // The edit document carries the saved row with FtpID 1 and an empty UpdateTime.
  EXPECT_NE(doc.Body().find("<SynchroList><ListID>" + std::to_string(id) +
                            "</ListID><ListName>镜像</ListName><FtpID>1</FtpID><UpdateTime>"
                            "</UpdateTime><ChannelID>" +
                            std::to_string(channel) + "</ChannelID></SynchroList>"),
            std::string::npos)
      << doc.Body();

  Call("ActionRemote.SynchroListDelete",
       InProcessRequest().Query("SynchroList", std::to_string(id)));
  EXPECT_EQ(conn().Scalar("select count(*) from SynchroList").ToInt64(), 0);
  // Deleting the list removes only the SynchroList row. The SynchroInfo row added at the start
  // remains.
  EXPECT_EQ(conn().Scalar("select count(*) from SynchroInfo").ToInt64(), 1);
}

// A channel administrator sees only file lists whose local path is the channel folder or below it:
// /news and /news/2006, not /newsletter, which only shares the prefix. They also see only synchro
// lists of their own channel.
TEST_F(RemoteListsTest, ListDocumentsShowAChannelAdministratorTheirOwnLists) {
  const int news = AddChannelRow("news", "/news/");
  const int other = AddChannelRow("other", "/other/");
  for (const auto& [name, path] :
       std::vector<std::pair<std::string, std::string>>{{"inNews", "/news/2006"},
                                                        {"newsItself", "/news"},
                                                        {"letter", "/newsletter"},
                                                        {"otherList", "/other"}}) {
    Call("ActionRemote.FtpListInsert",
         Form({{"ListName", name}, {"LocalPath", path}, {"RemotePath", "r"}, {"ListType", "0"}}));
  }
  Call("ActionRemote.SynchroListInsert",
       Form({{"ListName", "s-news"}, {"ChannelID", std::to_string(news)}}));
  Call("ActionRemote.SynchroListInsert",
       Form({{"ListName", "s-other"}, {"ChannelID", std::to_string(other)}}));

  // Answers the names found in the body in this fixed order, each followed by a space, so a whole
  // result can be compared as one string.
  auto names = [&](const std::string& document) {
    const std::string body =
        Call("XMLRemote." + document, InProcessRequest().Query("xslPath", "/x.xsl")).Body();
    std::string found;
    for (const char* n : {"inNews", "newsItself", "letter", "otherList", "s-news", "s-other"}) {
      if (body.find(n) != std::string::npos) found += std::string(n) + " ";
    }
    return found;
  };
  // A super administrator sees every list of both kinds.
  EXPECT_EQ(names("FtpListList"), "inNews newsItself letter otherList ");
  EXPECT_EQ(names("SynchroListList"), "s-news s-other ");

  SignInAsChannelAdmin({news});
  EXPECT_EQ(names("FtpListList"), "inNews newsItself ");
  EXPECT_EQ(names("SynchroListList"), "s-news ");

  // Without any channel: no permission, and the edit documents need a super administrator.
  host().Sess().Set("IPur", Variant(""));
  // With IPur emptied in the session, the administrator holds no channel, and both list documents
  // refuse outright instead of answering an empty list.
  for (const char* document : {"FtpListList", "SynchroListList"}) {
    EXPECT_NE(ErrorBackOf(Call(std::string("XMLRemote.") + document).Body()).find("没有权限"),
              std::string::npos)
        << document;
  }
  // The edit document needs a super administrator; its error carries no command prefix.
  EXPECT_EQ(
      ErrorBackOf(Call("XMLRemote.FtpListUpdate", InProcessRequest().Query("ListID", "1")).Body()),
      "Purview | 没有权限！");
}

TEST_F(RemoteListsTest, EveryChangeNeedsASuperAdministrator) {
  const int news = AddChannelRow("news", "/news/");
  SignInAsChannelAdmin({news});
  // Every command gets a form that would pass its field checks, so the only failure left is the
  // purview check.
  for (const char* command : {"FtpSiteUpdate", "FtpListInsert", "FtpListUpdate", "FtpListDelete",
                              "SynchroListInsert", "SynchroListUpdate", "SynchroListDelete"}) {
    RecordingResponse r = Call(std::string("ActionRemote.") + command, Form({{"HostName", "h"},
                                                                             {"Port", "21"},
                                                                             {"ListName", "n"},
                                                                             {"LocalPath", "/news"},
                                                                             {"RemotePath", "r"},
                                                                             {"ListID", "1"},
                                                                             {"ChannelID", "1"}}));
    EXPECT_NE(ErrorBackOf(r.Body()).find("Purview | "), std::string::npos) << command;
  }
  // After all the refusals the site row still has its empty host, and no list exists.
  EXPECT_EQ(conn().Scalar("select HostName from FtpSite").ToText(), "");
  EXPECT_EQ(conn().Scalar("select count(*) from FtpList").ToInt64(), 0);
}

// Starting the application puts data/Remote.mdb into the site. It opens as a SQLite database with
// an empty Channel table and an Article table that takes these columns.
TEST_F(RemoteListsTest, InitShipsTheRemoteDatabaseTemplate) {
  const fs::path file = fs::path(site()) / "data" / "Remote.mdb";
  ASSERT_TRUE(fs::exists(file));
  auto remote = Connection::Open("sqlite:" + file.string());
  EXPECT_EQ(remote->Scalar("select count(*) from Channel").ToInt64(), 0);
  remote->Execute(
      "insert into Article (ArticleID, ChannelID, Title, Keywords, Content, PublicPath, "
      "UploadPath, AddTime) values (1, 2, 't', 'k', 'c', '/a.html', '', '2006-05-12 14:05:09')");
  EXPECT_EQ(remote->Scalar("select Title from Article where ArticleID = 1").ToText(), "t");
}

}  // namespace
}  // namespace tavro::test
