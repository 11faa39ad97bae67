// The channel record class and the tree queries of DBCommon against a fresh database.

#include <gtest/gtest.h>

#include <string>

#include "content/DBCommon.h"
#include "content/D_Channel.h"
#include "host/Registry.h"
#include "platform/CmsError.h"
#include "store/Store.h"
#include "support/Expect.h"
#include "support/TestDb.h"

namespace tavro::test {
namespace {

// Each column gets a value that differs from an empty row, so Init and GetXML can be checked
// column by column.
class ChannelRecord : public DbTest {
 protected:
  // A row with every column set directly, so Init and GetXML can be checked against it.
  int AddRow(const std::string& name, int parentID, const std::string& ancestors,
             bool hasChild = false) {
    // The name, parent, ancestor list and HasChild come from the arguments. ImagePath holds < and
    // > to check escaping. IsClose 1 and IsPublicBy 0 must read as True and False.
    return static_cast<int>(conn().Insert("Channel", "ChannelID",
                                          {{"ChannelName", Variant(name)},
                                           {"ParentID", Variant(parentID)},
                                           {"Order_", Variant(1)},
                                           {"ChannelPath", Variant("/news/")},
                                           {"ImagePath", Variant("/up/<n>")},
                                           {"NamedRule", Variant(3)},
                                           {"FileExpend", Variant(".shtml")},
                                           {"TitleListNum", Variant(20)},
                                           {"IndexPage", Variant("index.html")},
                                           {"IndexTemplate", Variant("/t/l.html")},
                                           {"DetailTemplate", Variant("/t/d.html")},
                                           {"IsClose", Variant(1)},
                                           {"HideFields", Variant("Author,Source")},
                                           {"ArchiveDay", Variant(7)},
                                           {"ArchiveNum", Variant(100)},
                                           {"HasChild", Variant(hasChild ? 1 : 0)},
                                           {"AncestorIDs", Variant(ancestors)},
                                           {"StateAfterAdd", Variant(2)},
                                           {"IndexCount", Variant(4)},
                                           {"IsPublicBy", Variant(0)}}));
  }
};

TEST_F(ChannelRecord, InitAndGetXmlGiveEveryColumnInItsPlace) {
  // The name holds &, ' and ", so every entity escape is checked.
  const int id = AddRow("A & B's \"news\"", 0, "0", true);
  D_Channel channel;
  channel.SetConnectionString(connectionString());
  channel.Init(id);
  const std::string sid = std::to_string(id);
  // Stored 1 and 0 come out as True and False, and NamedRule is written as text.
  EXPECT_EQ(channel.GetXML(),
            "<Channel><ChannelID>" + sid +
                "</ChannelID><ChannelName>A &amp; B&apos;s &quot;news&quot;</ChannelName>"
                "<ParentID>0</ParentID><Order_>1</Order_><ChannelPath>/news/</ChannelPath>"
                "<ImagePath>/up/&lt;n&gt;</ImagePath><NamedRule>3</NamedRule>"
                "<TitleListNum>20</TitleListNum><IndexPage>index.html</IndexPage>"
                "<IndexTemplate>/t/l.html</IndexTemplate><DetailTemplate>/t/d.html"
                "</DetailTemplate><IsClose>True</IsClose><HideFields>Author,Source</HideFields>"
                "<ArchiveDay>7</ArchiveDay><ArchiveNum>100</ArchiveNum>"
                "<HasChild >True</HasChild ><FileExpend>.shtml</FileExpend>"
                "<AncestorIDs>0</AncestorIDs><StateAfterAdd>2</StateAfterAdd>"
                "<IndexCount>4</IndexCount><IsPublicBy>False</IsPublicBy></Channel>");
  EXPECT_EQ(channel.NamedRule(), "3");
  EXPECT_EQ(channel.Order(), 1);
  EXPECT_TRUE(channel.hasChild());
}

// No row matches id + 50 in a fresh database. Init then leaves every property as it was, and
// ChannelID stays 0.
TEST_F(ChannelRecord, InitOfAMissingChannelKeepsThePropertiesAndNullTextsReadEmpty) {
  const int id = static_cast<int>(conn().Insert(
      "Channel", "ChannelID", {{"ChannelName", Variant("bare")}, {"ParentID", Variant(0)}}));
  D_Channel channel;
  channel.SetConnectionString(connectionString());
  channel.SetChannelName("before");
  channel.SetIndexPage("keep.html");
  channel.Init(id + 50);
  EXPECT_EQ(channel.ChannelName(), "before");
  EXPECT_EQ(channel.IndexPage(), "keep.html");
  EXPECT_EQ(channel.ChannelID(), 0);

  // Null text columns of an existing row read as empty strings.
  channel.Init(id);
  EXPECT_EQ(channel.ChannelName(), "bare");
  EXPECT_EQ(channel.IndexPage(), "");
  EXPECT_EQ(channel.HideFields(), "");
  EXPECT_EQ(channel.ChannelID(), id);
}

TEST_F(ChannelRecord, InsertTakesTheNewKeyAndUpdateWritesTheEditableColumns) {
  D_Channel channel;
  channel.SetChannelName("新闻");
  channel.SetParentID(0);
  channel.SetOrder(1);
  channel.SetChannelPath("/news");
  channel.SetImagePath("/news/up");
  channel.SetNamedRule("5");
  channel.SetIndexPage("index.html");
  channel.SetAncestorIDs("0");
  channel.SetIsPublicBy(true);
  // Insert writes through the given connection and sets ChannelID to the new key. Here that is the
  // highest id in the table.
  channel.Insert(conn());
  ASSERT_GT(channel.ChannelID(), 0);
  EXPECT_EQ(conn().Scalar("select max(ChannelID) from Channel").ToInt64(), channel.ChannelID());

  // Update writes the name, NamedRule and IsClose. ChannelPath and AncestorIDs keep their inserted
  // values.
  channel.SetChannelName("it's");
  channel.SetNamedRule("7");
  channel.SetIsClose(true);
  channel.SetChannelPath("/moved");  // not an editable column
  channel.Update(conn());

  D_Channel loaded;
  loaded.SetConnectionString(connectionString());
  loaded.Init(channel.ChannelID());
  EXPECT_EQ(loaded.ChannelName(), "it's");
  EXPECT_EQ(loaded.NamedRule(), "7");
  EXPECT_TRUE(loaded.IsClose());
  EXPECT_TRUE(loaded.IsPublicBy());
  // HasChild was never set, so the insert stored false.
  EXPECT_FALSE(loaded.hasChild());
  EXPECT_EQ(loaded.ChannelPath(), "/news");
  EXPECT_EQ(loaded.AncestorIDs(), "0");
}

TEST_F(ChannelRecord, NamedRuleIsSetFromTextThatMustBeANumber) {
  D_Channel channel;
  channel.SetNamedRule("12");
  EXPECT_EQ(channel.NamedRule(), "12");
  // Text that is not a number fails with number 13 and leaves the previous NamedRule.
  ExpectCmsError([&] { channel.SetNamedRule("abc"); }, 13);
  EXPECT_EQ(channel.NamedRule(), "12");
}

TEST_F(ChannelRecord, IsCreatableByItsProgId) {
  // The registry must create a D_Channel from its prog id.
  auto object = Registry::Instance().Create("TavroCMS2.D_Channel");
  EXPECT_NE(dynamic_cast<D_Channel*>(object.get()), nullptr);
}

TEST_F(ChannelRecord, InitReportsItsNameWhenTheDatabaseFails) {
  D_Channel channel;
  // The folder does not exist, so the database cannot be opened.
  channel.SetConnectionString("sqlite:" + site() + "/no/such/folder/x.db");
  {
    // Any error number is accepted; only the source prefix is checked.
    const CmsError e = ExpectCmsError([&] { channel.Init(1); }, kAnyNumber);
    EXPECT_EQ(e.Source().rfind("D_Channel.Init() - ", 0), 0u) << e.Source();
  }
}

// ---- DBCommon ----

class ChannelTree : public ChannelRecord {
 protected:
  void SetUp() override {
    ChannelRecord::SetUp();
    if (IsSkipped()) return;
    // 1 ─ 2 ─ 4
    //   └ 3
    // 5 (a top-level channel whose id text contains "1" once ids reach 11)
    one_ = AddRow("1", 0, "0", true);
    two_ = AddRow("2", one_, "0," + S(one_), true);
    three_ = AddRow("3", one_, "0," + S(one_));
    four_ = AddRow("4", two_, "0," + S(one_) + "," + S(two_));
    five_ = AddRow("5", 0, "0");
  }
  static std::string S(int v) { return std::to_string(v); }
  int one_ = 0, two_ = 0, three_ = 0, four_ = 0, five_ = 0;
};

// The stored ancestor text is answered as is. Id 0 answers an empty string, and an id with no row
// fails with 9000 and "记录集为空".
TEST_F(ChannelTree, AncestorChannelAnswersTheStoredList) {
  EXPECT_EQ(DBCommon::GetAncestorChannel(four_, conn()), "0," + S(one_) + "," + S(two_));
  EXPECT_EQ(DBCommon::GetAncestorChannel(one_, conn()), "0");
  EXPECT_EQ(DBCommon::GetAncestorChannel(0, conn()), "");
  {
    const CmsError e = ExpectCmsError([&] { DBCommon::GetAncestorChannel(four_ + 100, conn()); },
                                      9000, "DBCommon.GetAncestorChannel");
    EXPECT_EQ(e.Description(), "记录集为空");
  }
}

// Descendants are found at every depth and listed by id; a leaf has none.
TEST_F(ChannelTree, DescendantsAreWholeEntriesAtAllDepths) {
  EXPECT_EQ(DBCommon::GetDescendantChannels(one_, conn()),
            S(two_) + "," + S(three_) + "," + S(four_));
  EXPECT_EQ(DBCommon::GetDescendantChannels(two_, conn()), S(four_));
  EXPECT_EQ(DBCommon::GetDescendantChannels(four_, conn()), "");

  // A channel whose ancestor list holds 11 is no descendant of 1, and the other way round.
  conn().Execute("update Channel set AncestorIDs = ? where ChannelID = ?",
                 {Variant("0," + S(one_) + "1"), Variant(five_)});
  EXPECT_EQ(DBCommon::GetDescendantChannels(one_, conn()),
            S(two_) + "," + S(three_) + "," + S(four_));
  EXPECT_EQ(DBCommon::GetDescendantChannels(one_ * 10 + 1, conn()), S(five_));
}

// Leaves are listed depth first: under one, two's leaf four comes before three. A leaf answers
// itself, and 0 walks every top-level channel in turn.
TEST_F(ChannelTree, LeavesAreFoundDepthFirst) {
  EXPECT_EQ(DBCommon::GetLeafChannels(one_, conn()), S(four_) + "," + S(three_));
  EXPECT_EQ(DBCommon::GetLeafChannels(three_, conn()), S(three_));
  EXPECT_EQ(DBCommon::GetLeafChannels(five_, conn()), S(five_));
  EXPECT_EQ(DBCommon::GetLeafChannels(0, conn()), S(four_) + "," + S(three_) + "," + S(five_));
}

}  // namespace
}  // namespace tavro::test
