// Reordering and deleting channels through the in-process host.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChannelFixture.h"

namespace tavro::test {
namespace {

class ChannelOrder : public ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    if (IsSkipped()) return;
    parent_ = AddChannel("p", 0);
    for (const char* name : {"a", "b", "c", "d"}) kids_.push_back(AddChannel(name, parent_));
    other_ = AddChannel("other", 0);  // position 2 among the top-level channels
  }

  std::string Pos(std::initializer_list<int> orders) {
    std::vector<std::pair<int, int>> byOrder;
    size_t i = 0;
    for (int o : orders) byOrder.emplace_back(o, kids_[i++]);
    std::sort(byOrder.begin(), byOrder.end());
    std::string out;
    for (const auto& [order, id] : byOrder) {
      if (!out.empty()) out += ' ';
      out += std::to_string(id) + ":" + std::to_string(order);
    }
    return out;
  }

  int parent_ = 0;
  int other_ = 0;
  std::vector<int> kids_;
};

// Every case starts from a, b, c, d at positions 1 to 4. It moves one child and checks the tree
// script, the new sibling order, the log line, and that the two top-level channels have not moved.
TEST_F(ChannelOrder, MovesAmongSiblingsAndKeepsThemNumberedWithoutGaps) {
  struct Case {
    const char* what;
    int kid;  // index into kids_, positions before are 1..4 in this order
    const char* type;
    int dOrder;
    std::initializer_list<int> after;  // new positions of kids a, b, c, d
    const char* direction;
    int target;
  };
  // A move past either end stops at that end. "up past the top" moves b up 5 and b stops at 1
  // while a drops to 2. "down past the bottom" moves b down 9, so b ends at 4 and c, d rise to 2,
  // 3. "top"/"bottom" take no distance; the last child sent to the bottom stays at 4. A zero move
  // changes nothing but still reports Down with the current position, here 3.
  const Case cases[] = {
      {"up past the top", 1, "up", 5, {2, 1, 3, 4}, "Up", 1},
      {"down by one", 0, "down", 1, {2, 1, 3, 4}, "Down", 2},
      {"down past the bottom", 1, "down", 9, {1, 4, 2, 3}, "Down", 4},
      {"top", 3, "top", 0, {2, 3, 4, 1}, "Up", 1},
      {"bottom of the last", 3, "bottom", 0, {1, 2, 3, 4}, "Down", 4},
      {"up by two", 3, "up", 2, {1, 3, 4, 2}, "Up", 2},
      {"down by zero", 2, "down", 0, {1, 2, 3, 4}, "Down", 3},
  };
  for (const Case& c : cases) {
    // Back to a, b, c, d.
    for (size_t i = 0; i < kids_.size(); ++i) {
      conn().Execute("update Channel set Order_ = ? where ChannelID = ?",
                     {Variant(static_cast<int>(i + 1)), Variant(kids_[i])});
    }
    const int id = kids_[c.kid];
    // After the reset, kid i sits at i+1, and the log is expected to record that original
    // position.
    const int before = c.kid + 1;
    RecordingResponse r = Move(id, c.type, c.dOrder);
    // The reply is a script that calls Up or Down on the tree of the dialog's opener, passing the
    // channel id and its new position.
    EXPECT_EQ(r.Body(), Script("parent.dialogArguments.parent.leftFrame.deeptree." +
                               std::string(c.direction) + "('" + std::to_string(id) + "','" +
                               std::to_string(c.target) + "');"))
        << c.what;
    EXPECT_EQ(Positions(parent_), Pos(c.after)) << c.what;
    EXPECT_EQ(LastLog(),
              "排序频道 | 编号：" + std::to_string(id) + ";原本顺序：" + std::to_string(before))
        << c.what;
    // Channels under another parent keep their places.
    EXPECT_EQ(Int(parent_, "Order_"), 1) << c.what;
    EXPECT_EQ(Int(other_, "Order_"), 2) << c.what;
  }
}

// Each bad request must return its error, leave the sibling order unchanged and write no log row.
// A refused permission check behaves the same.
TEST_F(ChannelOrder, ChecksAndTheirErrors) {
  struct Case {
    const char* what;
    std::string channelID;
    std::string type;
    std::string error;
  };
  const std::string b = std::to_string(kids_[1]);
  // ChannelID "0" counts as empty. "Up" is rejected like "first", so the order type must match in
  // lower case exactly.
  const Case cases[] = {
      {"no channel", "0", "up", "ActionChannel.Order()-ChannelID | 排序频道-频道编号不能为空！"},
      {"no type", b, "", "ActionChannel.Order()-OrderType | 排序频道-排序类型不能为空！"},
      {"no such channel", "4242", "up",
       "ActionChannel.Order()-rs | 排序频道-记录集为空：排序过程，提取父频道，运行出错！"},
      {"capital letter", b, "Up",
       "ActionChannel.Order()-OrderType | 排序频道-类型错误：排序过程，排序类型错误，运行出错！"},
      {"unknown type", b, "first",
       "ActionChannel.Order()-OrderType | 排序频道-类型错误：排序过程，排序类型错误，运行出错！"},
  };
  // One snapshot serves for all cases because no failing call may move anything.
  const std::string before = Positions(parent_);
  for (const Case& c : cases) {
    RecordingResponse r = Call("ActionChannel.Order", InProcessRequest()
                                                          .Form("ChannelID", c.channelID)
                                                          .Form("OrderType", c.type)
                                                          .Form("DOrder", "1"));
    EXPECT_EQ(ErrorOf(r.Body()), c.error) << c.what;
    EXPECT_EQ(Positions(parent_), before) << c.what;
  }
  // No failing call may add a log row for this operation.
  EXPECT_EQ(Count("select count(*) from Log where LogOpr = ?", {Variant("排序频道")}), 0);

  // Being a channel admin of the parent is not enough to reorder its children.
  SignInAsChannelAdmin(parent_);
  RecordingResponse refused = Move(kids_[1], "up", 1);
  EXPECT_EQ(ErrorOf(refused.Body()), "ActionChannel.Order()-Purview | 排序频道-没有权限！");
  EXPECT_EQ(Positions(parent_), before);
}

// ---- Delete ----

using ChannelDelete = ChannelTest;

// Deleting the middle child renumbers the remaining siblings without a gap: c moves from 3 to 2. p
// keeps HasChild = 1 because a and c remain. The reply removes the tree node, then shows the
// success message page.
TEST_F(ChannelDelete, TheSecondOfThreeSiblingsLeavesTheThirdAtTwo) {
  const int p = AddChannel("p", 0);
  const int a = AddChannel("a", p);
  const int b = AddChannel("b", p);
  const int c = AddChannel("c", p);
  RecordingResponse r = DeleteChannel(b);
  EXPECT_EQ(r.Body(), Script("parent.leftFrame.deeptree.DeleteChild();") +
                          Script("setURL(\"/cms/other/msg.asp?description=删除频道成功\")"));
  EXPECT_EQ(Positions(p), std::to_string(a) + ":1 " + std::to_string(c) + ":2");
  EXPECT_EQ(Int(p, "HasChild"), 1);
  EXPECT_EQ(Count("select count(*) from Channel where ChannelID = ?", {Variant(b)}), 0);
  EXPECT_EQ(LastLog(),
            "删除频道 | 编号：" + std::to_string(b) + ";父频道编号：" + std::to_string(p));
}

// Removing the only child resets the parent's HasChild to 0. This makes the parent deletable, and
// deleting it leaves no channels at all.
TEST_F(ChannelDelete, TheLastChildClearsTheParentsHasChild) {
  const int p = AddChannel("p", 0);
  const int only = AddChannel("only", p);
  ASSERT_EQ(Int(p, "HasChild"), 1);
  DeleteChannel(only);
  EXPECT_EQ(Int(p, "HasChild"), 0);
  // A leaf again: it can be deleted in turn.
  RecordingResponse r = DeleteChannel(p);
  // The test treats "<no error>" from ErrorOf as success.
  EXPECT_EQ(ErrorOf(r.Body()), "<no error>");
  EXPECT_EQ(ChannelCount(), 0);
}

// Both channels get one row in each related table, plus a FieldContent row tied to their own
// custom field and article. Deleting "gone" must clear only its rows.
TEST_F(ChannelDelete, RemovesTheChannelsOwnRowsAndNoOneElses) {
  const int gone = AddChannel("gone", 0);
  const int kept = AddChannel("kept", 0);
  for (int ch : {gone, kept}) {
    const Variant id(ch);
    conn().Execute("insert into ChannelAdminR (ChannelID, AdminID, PCode) values (?, 1, 'AF001')",
                   {id});
    conn().Execute("insert into ChannelTeamR (ChannelID, TeamID, PCode) values (?, 1, 'AF002')",
                   {id});
    conn().Insert("Additive", "AdditiveID",
                  {{"AdditiveName", Variant("extra")},
                   {"ChannelID", id},
                   {"AdditiveTemplate", Variant("/t/a.html")},
                   {"FileName", Variant("a.html")}});
    const int64_t field = conn().Insert(
        "CustomField", "FieldID",
        {{"ChannelID", id}, {"FieldName", Variant("f")}, {"FieldViewName", Variant("F")}});
    const int64_t article =
        conn().Insert("Article", "ArticleID", {{"ChannelID", id}, {"Title", Variant("t")}});
    conn().Insert(
        "FieldContent", "PKid",
        {{"FieldID", Variant(field)}, {"ArticleID", Variant(article)}, {"Content", Variant("v")}});
  }
  RecordingResponse r = DeleteChannel(gone);
  ASSERT_EQ(ErrorOf(r.Body()), "<no error>");

  const char* tables[] = {"ChannelAdminR", "ChannelTeamR", "Additive", "CustomField", "Article"};
  for (const char* table : tables) {
    EXPECT_EQ(Count(std::string("select count(*) from ") + table + " where ChannelID = ?",
                    {Variant(gone)}),
              0)
        << table;
    EXPECT_EQ(Count(std::string("select count(*) from ") + table + " where ChannelID = ?",
                    {Variant(kept)}),
              1)
        << table;
  }
  // FieldContent has no ChannelID, so it is checked by the total count and by joining to the kept
  // channel's custom fields.
  EXPECT_EQ(Count("select count(*) from FieldContent"), 1);
  EXPECT_EQ(Count("select count(*) from FieldContent where FieldID in "
                  "(select FieldID from CustomField where ChannelID = ?)",
                  {Variant(kept)}),
            1);
}

// Each rejected delete leaves both channels and the parent's HasChild in place. The last check
// refuses a channel admin even on their own channel.
TEST_F(ChannelDelete, ChecksAndTheirErrorsChangeNothing) {
  const int p = AddChannel("p", 0);
  const int child = AddChannel("child", p);
  struct Case {
    const char* what;
    std::string id;
    std::string error;
  };
  const Case cases[] = {
      {"no channel", "0", "ActionChannel.Delete()-ChannelID | 删除频道-频道编号不能为空！"},
      {"not sent", "", "ActionChannel.Delete()-ChannelID | "},
      {"no such channel", "4242",
       "ActionChannel.Delete()-rs | 删除频道-记录集为空：删除过程，提取是否有子频道，运行出错！"},
      {"has children", std::to_string(p),
       "ActionChannel.Delete()-hasChild | 删除频道-还有子频道，不能删除！"},
  };
  for (const Case& c : cases) {
    InProcessRequest request;
    // For "not sent" the ChannelID field is left out of the query entirely, rather than sent
    // empty.
    if (c.what != std::string("not sent")) request.Query("ChannelID", c.id);
    RecordingResponse r = Call("ActionChannel.Delete", std::move(request));
    const std::string error = ErrorOf(r.Body());
    // The missing field is expected to give the same message as ChannelID "0".
    if (c.what == std::string("not sent")) {
      // A missing field reads as 0.
      EXPECT_EQ(error, "ActionChannel.Delete()-ChannelID | 删除频道-频道编号不能为空！");
    } else {
      EXPECT_EQ(error, c.error) << c.what;
    }
    // The 2 channels are p and child; nothing may be removed.
    EXPECT_EQ(ChannelCount(), 2) << c.what;
  }
  EXPECT_EQ(Int(p, "HasChild"), 1);

  SignInAsChannelAdmin(child);
  RecordingResponse refused = DeleteChannel(child);
  EXPECT_EQ(ErrorOf(refused.Body()), "ActionChannel.Delete()-Purview | 删除频道-没有权限！");
  EXPECT_EQ(ChannelCount(), 2);
}

// With content sync on, the two journal rows for the channel are replaced by one deletion entry.
// That entry has SynchroType 5 and lists the path from root 0 through p to the channel.
TEST_F(ChannelDelete, JournalKeepsOneDeletionEntryWithTheAncestors) {
  // The application flag is stored as the text "True".
  host().App().Set("IsOpenContentSynchro", Variant("True"));
  const int p = AddChannel("p", 0);
  const int child = AddChannel("child", p);
  Call("ActionChannel.Update", FormOf({{"ChannelID", std::to_string(child)},
                                       {"ChannelName", "child2"},
                                       {"FileExpend", ".html"},
                                       {"IndexPage", "index.html"}}));
  // Precondition: the channel already has two journal rows before the delete.
  ASSERT_EQ(Count("select count(*) from SynchroInfo where ChannelID = ?", {Variant(child)}), 2);
  RecordingResponse r = DeleteChannel(child);
  ASSERT_EQ(ErrorOf(r.Body()), "<no error>");
  RecordSet rs = conn().Query(
      "select SynchroType, Description from SynchroInfo where ChannelID = ?", {Variant(child)});
  ASSERT_FALSE(rs.Eof());
  EXPECT_EQ(rs.Int(0), 5);
  EXPECT_EQ(rs.Text(1), "0," + std::to_string(p) + "," + std::to_string(child));
  // A second row would mean the earlier entries survived the delete.
  rs.MoveNext();
  EXPECT_TRUE(rs.Eof());
}

}  // namespace
}  // namespace tavro::test
