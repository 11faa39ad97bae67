// The administration of collection rules: list, save, delete, export and import.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "collect/CollectSite.h"
#include "collect/PickSetting.h"
#include "frame/SystemCommon.h"
#include "platform/Codepage.h"
#include "platform/Files.h"
#include "platform/Xml.h"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;

class PickRulesTest : public CollectSite {
 protected:
  // Builds a form request from the fields, puts Action on the query string and adds PickID only
  // when it is non-empty, then calls ActionPick.SavaConfig; an empty pickId therefore sends no
  // PickID at all, which is the shape of an add.
  RecordingResponse Save(const std::string& action, const Fields& form,
                         const std::string& pickId = "") {
    InProcessRequest request = FormOf(form);
    request.Query("Action", action);
    if (!pickId.empty()) request.Query("PickID", pickId);
    return Call("ActionPick.SavaConfig", std::move(request));
  }
  // Returns a copy of form in which each key of change that already names a field takes the new
  // value; keys the form lacks are dropped, not appended, so the field set and order stay as
  // posted. Example: With({{"A","1"},{"B","2"}}, {{"B","x"},{"C","y"}}) gives
  // {{"A","1"},{"B","x"}}. A name that occurs twice in form gets the new value in both places.
  static Fields With(Fields form, const Fields& change) {
    for (const auto& [key, value] : change) {
      for (auto& [name, old] : form) {
        if (name == key) old = value;
      }
    }
    return form;
  }
  // Every rule column of a row, flags and numbers as text.
  std::vector<std::string> RuleRow(int64_t pickId) {
    std::vector<std::string> values;
    RecordSet rs = conn().Query("select * from PickList where PickID = ?", {Variant(pickId)});
    // The expectation records the failure, and the early return hands back an empty vector so that
    // callers comparing rows fail cleanly instead of reading past the end.
    EXPECT_FALSE(rs.Eof());
    if (rs.Eof()) return values;
    // Values come in kPickSettingColumns order and as text, so two rows compare element by element
    // and flags show as stored ("1"/"0"), not as posted.
    for (const char* column : kPickSettingColumns) values.push_back(rs.Text(column));
    return values;
  }
  // The newest rule is taken as the one with the highest PickID; the tests below rely on ids
  // growing with each insert.
  int64_t LastRule() { return Count("select max(PickID) from PickList"); }
  // The redirect target expected after a successful save or delete.
  static const char* ListUrl() { return "/cms/xml/pick/list.asp?xslPath=/cms/xsl/pick/list.xsl"; }
};

TEST_F(PickRulesTest, AddsAndUpdatesRulesWithLogRowsAfterTheSave) {
  // The flags are posted in different spellings ("true", "1", "0") to check that each is stored in
  // one normalised form.
  const Fields form = With(RuleForm("/utf8"), {{"TitleStartIsRegExp", "true"},
                                               {"TitleEndIsRegExp", "1"},
                                               {"TimeEndIsRegExp", "0"},
                                               {"ItemEnd", "<b class='x'>"}});
  RecordingResponse added = Save("add", form);
  ASSERT_EQ(ErrorBackOf(added.Body()), "<no error>") << added.Body();
  EXPECT_EQ(added.RedirectUrl(), ListUrl());
  const int64_t id = LastRule();
  // For each stored column in order, find the posted field of the same name and normalise it:
  // "true", "True" or "1" become "1", "False" or "0" become "0", and anything else is kept.
  // Example: TitleStartIsRegExp "true" gives "1", TimeEndIsRegExp "0" gives "0", ItemEnd "<b
  // class='x'>" stays as is. A column the form does not post adds nothing, so the comparison with
  // RuleRow holds only when the form posts every column.
  std::vector<std::string> expected;
  for (const char* column : kPickSettingColumns) {
    for (const auto& [name, value] : form) {
      if (name != column) continue;
      if (value == "true" || value == "True" || value == "1") {
        expected.push_back("1");
      } else if (value == "False" || value == "0") {
        expected.push_back("0");
      } else {
        expected.push_back(value);
      }
    }
  }
  EXPECT_EQ(RuleRow(id), expected);
  // The expected log description is made from the site name and the current channel id.
  const std::string description = "采集站点：UTF站;所属频道：" + std::to_string(channel());
  EXPECT_EQ(Count("select count(*) from Log where LogOpr = ? and Description = ?",
                  {Variant("新增采集信息"), Variant(description)}),
            1);

  // The action arrives here in upper case and below in lower case; both are expected to reach the
  // update path.
  RecordingResponse updated =
      Save("UPDATE", With(form, {{"SiteName", "新名字"}}), std::to_string(id));
  ASSERT_EQ(ErrorBackOf(updated.Body()), "<no error>") << updated.Body();
  EXPECT_EQ(conn().Scalar("select SiteName from PickList where PickID = ?", {Variant(id)}).ToText(),
            "新名字");
  EXPECT_EQ(Count("select count(*) from Log where LogOpr = ?", {Variant("修改采集信息")}), 1);

  // An unknown PickID fails with the not-found error and writes nothing: the update log count
  // stays at one and the table still holds a single rule.
  RecordingResponse missing = Save("update", form, "999");
  EXPECT_EQ(ErrorBackOf(missing.Body()),
            "ActionPick.SavaConfig()-PickID | 配置采集信息-采集记录不存在！！");
  EXPECT_EQ(Count("select count(*) from Log where LogOpr = ?", {Variant("修改采集信息")}), 1);
  EXPECT_EQ(Count("select count(*) from PickList"), 1);
}

// The rule form reads a stored rule back: every field, flags as the form posts them.
TEST_F(PickRulesTest, RuleAnswersEveryStoredFieldForTheForm) {
  // ContentEnd carries a newline, an ampersand and double quotes so the XML answer must escape
  // them; TitleStartIsRegExp is posted as "True", the spelling the answer must repeat.
  const Fields form = With(RuleForm("/utf8", 2), {{"TitleStartIsRegExp", "True"},
                                                  {"ContentEnd", "</div>\n<!-- end & \"x\" -->"},
                                                  {"NewContent", "新的"}});
  const int id = AddRule(form);
  RecordingResponse r =
      Call("XMLPick.Rule", InProcessRequest().Query("PickID", std::to_string(id)));
  EXPECT_EQ(r.ContentType(), "text/xml");
  const std::string xml = r.Body();
  // The answer names the stored id, although the form never posted it.
  EXPECT_NE(xml.find("<PickID>" + std::to_string(id) + "</PickID>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<IsEnable>True</IsEnable>"), std::string::npos) << xml;
  // Each posted field must appear as an element whose text is the value encoded by
  // SystemCommon::EncodeXml; SCOPED_TRACE names the field in any failure.
  for (const auto& [name, value] : form) {
    SCOPED_TRACE(name);
    EXPECT_NE(xml.find("<" + name + ">" + SystemCommon::EncodeXml(value) + "</" + name + ">"),
              std::string::npos)
        << xml;
  }
  // An id with no row answers the error-back form, not an empty document.
  EXPECT_EQ(ErrorBackOf(Call("XMLPick.Rule", InProcessRequest().Query("PickID", "999")).Body()),
            "PickID | 采集记录不存在！！");
  // A clerk without the right is refused even for a rule that exists.
  SignInAsClerk(channel(), "AF001");
  EXPECT_EQ(
      ErrorBackOf(
          Call("XMLPick.Rule", InProcessRequest().Query("PickID", std::to_string(id))).Body()),
      "Purview | 没有权限！");
}

TEST_F(PickRulesTest, RefusesBadFlagsAndAdministratorsWhoAreNotSuper) {
  // "on" is not one of the accepted flag spellings, so the save stops with a type mismatch.
  RecordingResponse bad = Save("ADD", With(RuleForm("/utf8"), {{"TitleStartIsRegExp", "on"}}));
  EXPECT_EQ(ErrorBackOf(bad.Body()),
            "ActionPick.SavaConfig()-TitleStartIsRegExp | 配置采集信息-类型不匹配");
  // An action that is neither add nor update reports no error and stores nothing, as the count
  // below shows.
  RecordingResponse other = Save("COPY", RuleForm("/utf8"));
  EXPECT_EQ(ErrorBackOf(other.Body()), "<no error>");
  EXPECT_EQ(Count("select count(*) from PickList"), 0);

  // A signed-in clerk is refused before anything is stored.
  SignInAsClerk(channel(), "AF001");
  EXPECT_EQ(ErrorBackOf(Save("ADD", RuleForm("/utf8")).Body()),
            "ActionPick.SavaConfig()-Purview | 配置采集信息-没有权限！");
  EXPECT_EQ(Count("select count(*) from PickList"), 0);
}

TEST_F(PickRulesTest, DeletesTheListedRules) {
  const int a = AddRule(RuleForm("/utf8")), b = AddRule(RuleForm("/gbk")),
            c = AddRule(RuleForm("/utf8"));
  // The ids go in as one comma-separated list; the log description repeats it exactly as posted.
  const std::string list = std::to_string(a) + "," + std::to_string(c);
  RecordingResponse r = Call("ActionPick.Delete", InProcessRequest().Form("Pick", list));
  EXPECT_EQ(ErrorBackOf(r.Body()), "<no error>");
  EXPECT_EQ(r.RedirectUrl(), ListUrl());
  // Only b, the rule not listed, remains, and it is now the highest id.
  EXPECT_EQ(Count("select count(*) from PickList"), 1);
  EXPECT_EQ(LastRule(), b);
  EXPECT_EQ(Count("select count(*) from Log where LogOpr = ? and Description = ?",
                  {Variant("删除采集信息"), Variant("编号集合：" + list)}),
            1);
  // A request with no Pick field at all is refused as empty.
  EXPECT_EQ(ErrorBackOf(Call("ActionPick.Delete").Body()),
            "ActionPick.Delete()-Pick | 删除采集信息-采集编号不能为空！");
  // A list that is not made of numbers is refused as a type mismatch before anything is deleted,
  // so the count stays at one.
  EXPECT_EQ(
      ErrorBackOf(Call("ActionPick.Delete", InProcessRequest().Form("Pick", "1 or 1=1")).Body()),
      "ActionPick.Delete()-Pick | 删除采集信息-类型不匹配");
  EXPECT_EQ(Count("select count(*) from PickList"), 1);
}

TEST_F(PickRulesTest, ExportsTheExactFileAndImportsEqualRulesWithNewIds) {
  // The site name holds an ampersand and a character outside GB2312, ContentStart holds markup,
  // OldContent an apostrophe, and one flag is True, so the export must escape and convert each of
  // these.
  const int a = AddRule(With(RuleForm("/utf8"), {{"SiteName", "朱镕基 & Co"},
                                                 {"ContentStart", "<div class=\"x\">"},
                                                 {"ContentStartIsRegExp", "True"},
                                                 {"OldContent", "it's"}}));
  const int b = AddRule(RuleForm("/gbk", 2));
  // b is listed before a, yet the expected file holds a's record first, so the records follow
  // PickID rather than the posted order.
  const std::string list = std::to_string(b) + "," + std::to_string(a);
  RecordingResponse r = Call("ActionPick.PickSettingExport", InProcessRequest()
                                                                 .Form("PickID", list)
                                                                 .Form("FilePath", "/exports")
                                                                 .Form("FileName", "rules.xml"));
  ASSERT_EQ(ErrorBackOf(r.Body()), "<no error>") << r.Body();
  EXPECT_EQ(ProgressLines(r.Body()),
            (std::vector<std::string>{"接受页面数据...", "采集设置导出成功！！"}));
  EXPECT_NE(r.Body().find("setBackURL('/CMS/Xml/Pick/List.asp?xslPath=/cms/xsl/pick/list.xsl')"),
            std::string::npos);

  // The file: declaration, Setting, one Record per rule (PickID order) with the 42 columns
  // escaped, " </Record>", and "</Setting>" with CR LF, in the site code page.
  auto Expand = [&](std::string text) {
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"{U}", server().Url("")}, {"{C}", std::to_string(channel())}}) {
      for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        text.replace(at, from.size(), to);
      }
    }
    return text;
  };
  // Each Record carries ChannelID and the rule columns but no PickID; flags are written as True or
  // False and StateAfterPick as a number.
  const std::string expected = Expand(
      "<?xml version=\"1.0\" encoding=\"gb2312\"?><Setting>"
      "<Record><ChannelID>{C}</ChannelID><SiteName>朱&#38229;基 &amp; Co</SiteName>"
      "<SiteUrl>{U}/utf8/</SiteUrl><PickUrl>{U}/utf8/list.html</PickUrl>"
      "<IndexStart>&lt;ul id=&quot;news&quot;&gt;</IndexStart>"
      "<IndexStartIsRegExp>False</IndexStartIsRegExp><IndexEnd>&lt;/ul&gt;</IndexEnd>"
      "<IndexEndIsRegExp>False</IndexEndIsRegExp>"
      "<ItemStart>&lt;a href=&quot;</ItemStart>"
      "<ItemStartIsRegExp>False</ItemStartIsRegExp><ItemEnd>&quot;&gt;</ItemEnd>"
      "<ItemEndIsRegExp>False</ItemEndIsRegExp><ItemUrlFront></ItemUrlFront>"
      "<ItemUrlBack></ItemUrlBack><TitleStart>&lt;h1&gt;</TitleStart>"
      "<TitleStartIsRegExp>False</TitleStartIsRegExp><TitleEnd>&lt;/h1&gt;</TitleEnd>"
      "<TitleEndIsRegExp>False</TitleEndIsRegExp>"
      "<TimeStart>&lt;span class=&quot;time&quot;&gt;</TimeStart>"
      "<TimeStartIsRegExp>False</TimeStartIsRegExp><TimeEnd>&lt;/span&gt;</TimeEnd>"
      "<TimeEndIsRegExp>False</TimeEndIsRegExp>"
      "<SourceStart>&lt;span class=&quot;source&quot;&gt;</SourceStart>"
      "<SourceStartIsRegExp>False</SourceStartIsRegExp>"
      "<SourceEnd>&lt;/span&gt;</SourceEnd><SourceEndIsRegExp>False</SourceEndIsRegExp>"
      "<AuthorStart>&lt;span class=&quot;author&quot;&gt;</AuthorStart>"
      "<AuthorStartIsRegExp>False</AuthorStartIsRegExp>"
      "<AuthorEnd>&lt;/span&gt;</AuthorEnd><AuthorEndIsRegExp>False</AuthorEndIsRegExp>"
      "<NextUrlStart>&lt;div class=&quot;pages&quot;&gt;&lt;a href=&quot;</NextUrlStart>"
      "<NextUrlStartIsRegExp>False</NextUrlStartIsRegExp>"
      "<NextUrlEnd>&quot;&gt;下一页</NextUrlEnd>"
      "<NextUrlEndIsRegExp>False</NextUrlEndIsRegExp>"
      "<ContentStart>&lt;div class=&quot;x&quot;&gt;</ContentStart>"
      "<ContentStartIsRegExp>True</ContentStartIsRegExp>"
      "<ContentEnd>&lt;/div&gt;</ContentEnd>"
      "<ContentEndIsRegExp>False</ContentEndIsRegExp><OldContent>it&apos;s</OldContent>"
      "<OldContentIsRegExp>False</OldContentIsRegExp><NewContent></NewContent>"
      "<StateAfterPick>0</StateAfterPick> </Record>"
      "<Record><ChannelID>{C}</ChannelID><SiteName>GBK站</SiteName>"
      "<SiteUrl>{U}/gbk/</SiteUrl><PickUrl>{U}/gbk/list.html</PickUrl>"
      "<IndexStart>&lt;ul id=&quot;news&quot;&gt;</IndexStart>"
      "<IndexStartIsRegExp>False</IndexStartIsRegExp><IndexEnd>&lt;/ul&gt;</IndexEnd>"
      "<IndexEndIsRegExp>False</IndexEndIsRegExp><ItemStart>show.asp?id=</ItemStart>"
      "<ItemStartIsRegExp>False</ItemStartIsRegExp><ItemEnd>&quot;&gt;</ItemEnd>"
      "<ItemEndIsRegExp>False</ItemEndIsRegExp><ItemUrlFront>{U}/gbk/a</ItemUrlFront>"
      "<ItemUrlBack>.html</ItemUrlBack><TitleStart>&lt;h1&gt;</TitleStart>"
      "<TitleStartIsRegExp>False</TitleStartIsRegExp><TitleEnd>&lt;/h1&gt;</TitleEnd>"
      "<TitleEndIsRegExp>False</TitleEndIsRegExp>"
      "<TimeStart>&lt;span class=&quot;time&quot;&gt;</TimeStart>"
      "<TimeStartIsRegExp>False</TimeStartIsRegExp><TimeEnd>&lt;/span&gt;</TimeEnd>"
      "<TimeEndIsRegExp>False</TimeEndIsRegExp>"
      "<SourceStart>&lt;span class=&quot;source&quot;&gt;</SourceStart>"
      "<SourceStartIsRegExp>False</SourceStartIsRegExp>"
      "<SourceEnd>&lt;/span&gt;</SourceEnd><SourceEndIsRegExp>False</SourceEndIsRegExp>"
      "<AuthorStart>&lt;span class=&quot;author&quot;&gt;</AuthorStart>"
      "<AuthorStartIsRegExp>False</AuthorStartIsRegExp>"
      "<AuthorEnd>&lt;/span&gt;</AuthorEnd><AuthorEndIsRegExp>False</AuthorEndIsRegExp>"
      "<NextUrlStart>&lt;div class=&quot;pages&quot;&gt;&lt;a href=&quot;</NextUrlStart>"
      "<NextUrlStartIsRegExp>False</NextUrlStartIsRegExp>"
      "<NextUrlEnd>&quot;&gt;下一页</NextUrlEnd>"
      "<NextUrlEndIsRegExp>False</NextUrlEndIsRegExp>"
      "<ContentStart>&lt;div id=&quot;body&quot;&gt;</ContentStart>"
      "<ContentStartIsRegExp>False</ContentStartIsRegExp>"
      "<ContentEnd>&lt;/div&gt;</ContentEnd>"
      "<ContentEndIsRegExp>False</ContentEndIsRegExp><OldContent></OldContent>"
      "<OldContentIsRegExp>False</OldContentIsRegExp><NewContent></NewContent>"
      "<StateAfterPick>2</StateAfterPick> </Record>"
      "</Setting>\r\n");
  // The file is read as raw bytes so that the code page and the line ending are compared exactly.
  const std::string bytes = Files::ReadBytes(site() + "/exports/rules.xml");
  // GB2312 bytes only: 镕 (GBK, not GB2312) as a reference, so strict readers take the file.
  EXPECT_EQ(bytes, Codepage::FromUtf8(expected, "GB2312"));
  // Converting back gives the same text, so the character outside GB2312 stays a numeric reference
  // and is not lost.
  EXPECT_EQ(Codepage::ToUtf8(bytes, "GB2312"), expected);
  EXPECT_NO_THROW(Xml::Document::LoadBytes(bytes));
  // The export log row carries the id list exactly as posted.
  EXPECT_EQ(Count("select count(*) from Log where LogOpr = ? and Description = ?",
                  {Variant("导出采集信息"), Variant("编号：" + list)}),
            1);

  RecordingResponse in = Call("ActionPick.PickSettingImport",
                              InProcessRequest().Form("XmlPath", "/exports/rules.xml"));
  ASSERT_EQ(ErrorBackOf(in.Body()), "<no error>") << in.Body();
  EXPECT_EQ(
      ProgressLines(in.Body()),
      (std::vector<std::string>{"接受页面数据...", "开始导入采集设置...", "采集设置导入成功！！"}));
  // Two originals plus two imported copies.
  ASSERT_EQ(Count("select count(*) from PickList"), 4);
  // Copies take fresh ids after b in file order: a's record comes first and becomes b + 1, b's
  // becomes b + 2, and each copy's columns equal its source's.
  EXPECT_EQ(RuleRow(a), RuleRow(b + 1));
  EXPECT_EQ(RuleRow(b), RuleRow(b + 2));
  // The True flag on a survived the round trip in both the original and its copy.
  EXPECT_EQ(Count("select count(*) from PickList where ContentStartIsRegExp = 1"), 2);
  EXPECT_EQ(Count("select count(*) from PickList where TitleStartIsRegExp = 0"), 4);
}

TEST_F(PickRulesTest, ImportStopsAtAnUnknownElementKeepingEarlierRecords) {
  // The first record carries its own PickID, the second an element no rule has, and the third
  // comes after the bad one.
  Files::WriteBytes(site() + "/exports/bad.xml",
                    "<?xml version=\"1.0\" encoding=\"gb2312\"?><Setting>"
                    "<Record><PickID>77</PickID><SiteName>one</SiteName><ChannelID>12</ChannelID>"
                    "<TitleStartIsRegExp>False</TitleStartIsRegExp></Record>"
                    "<Record><SiteName>two</SiteName><Bogus>x</Bogus></Record>"
                    "<Record><SiteName>three</SiteName></Record></Setting>\r\n");
  RecordingResponse r =
      Call("ActionPick.PickSettingImport", InProcessRequest().Form("XmlPath", "/exports/bad.xml"));
  EXPECT_NE(ErrorBackOf(r.Body()).find("ActionArchive-PickSettingExport()-ActionInput.Import - "
                                       "ActionInput.ImportToDatabase() | 导入出错-"),
            std::string::npos)
      << ErrorBackOf(r.Body());
  // Only the first record is stored: the import stops at the bad element, keeps what it already
  // wrote, and never reaches the third record.
  EXPECT_EQ(Count("select count(*) from PickList"), 1);
  RecordSet rs = conn().Query("select PickID, SiteName, ChannelID from PickList");
  ASSERT_FALSE(rs.Eof());
  // The PickID in the file is not used; the row gets a new id, while SiteName and ChannelID are
  // taken from the file.
  EXPECT_NE(rs.Int(0), 77);
  EXPECT_EQ(rs.Text(1), "one");
  EXPECT_EQ(rs.Int(2), 12);
}

TEST_F(PickRulesTest, RefusesExportPathsOutsideWhatCommandsMayWrite) {
  const int a = AddRule(RuleForm("/utf8"));
  // A symbolic link inside the site points at a real folder, to check that writing through a link
  // is refused.
  fs::create_directories(site() + "/real");
  fs::create_symlink(site() + "/real", site() + "/linked");
  // Each case pairs a folder with a file name the export must refuse: the data folder in either
  // letter case, the cms and templates folders, a hidden file at the root, a dot folder, a path
  // that climbs out of the site, the linked folder, a name containing a slash, and an empty name.
  const struct {
    const char* folder;
    const char* name;
  } cases[] = {{"/data", "site.db"},   {"/DATA", "host.conf"},  {"/cms", "x.xml"},
               {"/", ".hidden.xml"},   {"/.git", "x.xml"},      {"/../outside", "x.xml"},
               {"/linked", "x.xml"},   {"/exports", "a/b.xml"}, {"/exports", ""},
               {"/templates", "x.xml"}};
  // The host configuration is read first so the test can show it was left unchanged.
  const std::string db = Files::ReadBytes(site() + "/data/host.conf");
  for (const auto& c : cases) {
    RecordingResponse r =
        Call("ActionPick.PickSettingExport", InProcessRequest()
                                                 .Form("PickID", std::to_string(a))
                                                 .Form("FilePath", c.folder)
                                                 .Form("FileName", c.name));
    EXPECT_NE(ErrorBackOf(r.Body()), "<no error>") << c.folder << " " << c.name;
  }
  // Nothing was written anywhere: the configuration is unchanged, the linked target is empty, no
  // hidden file exists and no export was logged.
  EXPECT_EQ(Files::ReadBytes(site() + "/data/host.conf"), db);
  EXPECT_TRUE(fs::is_empty(site() + "/real"));
  EXPECT_FALSE(fs::exists(site() + "/.hidden.xml"));
  EXPECT_EQ(Count("select count(*) from Log where LogOpr = ?", {Variant("导出采集信息")}), 0);
  // Without PickID the export has nothing to write and reports an empty list.
  RecordingResponse empty =
      Call("ActionPick.PickSettingExport",
           InProcessRequest().Form("FilePath", "/exports").Form("FileName", "x.xml"));
  EXPECT_EQ(ErrorBackOf(empty.Body()),
            "ActionArchive-PickSettingExport()-PickSettingExport.Run() - PickList | "
            "导出出错-导出列表为空");
}

TEST_F(PickRulesTest, ListsEveryRuleForSuperAdministratorsAndTheirChannelsForOthers) {
  const int second = AddChannel("second", "/second", "/up/second");
  const int third = AddChannel("third", "/third", "/up/third");
  // One rule goes to the fixture's own channel and one each to the second and third channels; the
  // third is added last and named so it can be found in the answer.
  AddRule(RuleForm("/utf8"));
  AddRule(With(RuleForm("/gbk"), {{"ChannelID", std::to_string(second)}}));
  AddRule(With(RuleForm("/gbk"), {{"SiteName", "第三"}, {"ChannelID", std::to_string(third)}}));
  // The xslPath carries an ampersand so the stylesheet href in the answer must escape it.
  auto list = [&] {
    return Call("XMLPick.List",
                InProcessRequest().Query("xslPath", "/cms/xsl/pick/list.xsl?a=1&b=2"));
  };
  RecordingResponse all = list();
  EXPECT_EQ(all.ContentType(), "text/xml");
  // rfind with position 0 returning 0 is a starts-with check on the whole prologue.
  EXPECT_EQ(all.Body().rfind("<?xml version=\"1.0\" encoding=\"GB2312\"?><?xml-stylesheet "
                             "type=\"text/xsl\" href=\"/cms/xsl/pick/list.xsl?a=1&amp;b=2\"?>"
                             "<node><IsAdmin>True</IsAdmin><records ",
                             0),
            0u)
      << all.Body();
  EXPECT_NE(all.Body().find("allCount=\"3\""), std::string::npos) << all.Body();
  EXPECT_LT(all.Body().find("第三"), all.Body().find("UTF站"));  // newest first

  // The session is switched to an administrator who is not super, with one right list naming the
  // second channel and the other naming the third plus an id, 99, that no channel uses.
  host().Sess().Set("IsAdmin", Variant("False"));
  host().Sess().Set("IPur", Variant(std::to_string(second) + ","));
  host().Sess().Set("APur", Variant(std::to_string(third) + ",99"));
  RecordingResponse some = list();
  // Two rules are visible, those of the second and third channels; the fixture channel's rule is
  // in neither list.
  EXPECT_NE(some.Body().find("allCount=\"2\""), std::string::npos) << some.Body();
  EXPECT_EQ(some.Body().find("UTF站"), std::string::npos);

  // With both right lists empty the list is refused outright.
  host().Sess().Set("IPur", Variant(""));
  host().Sess().Set("APur", Variant(""));
  EXPECT_EQ(ErrorBackOf(list().Body()), "List | 没有权限");
}

}  // namespace
}  // namespace tavro::test
