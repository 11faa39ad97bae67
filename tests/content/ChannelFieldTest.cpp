// Custom fields of a channel, its hidden standard fields and copying both to sub-channels,
// through the in-process host.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ArticleSite.h"
#include "content/ActionChannelField.h"
#include "remote/ActionRemote.h"

namespace tavro::test {
namespace {

// Runs the ActionChannelField commands through the in-process host on an ArticleSite whose news_
// channel is made in SetUp. Each test sends a form, then checks the answer script, the CustomField
// and FieldContent rows, Channel.HideFields and the newest log row. InsertField and UpdateField
// begin from a valid form and change only the keys a case names, so each case states just what
// differs. UseInChildren adds a small channel tree below news_ to check the three copy scopes of
// UseInChidlren. Success is an exact script: after an insert the dialog closes before the opener's
// form is submitted.
constexpr const char* kInsertDone =
    "parent.close();parent.dialogArguments.document.ActionForm.submit();";
// After an update, delete or hide the order is reversed, and the bodies are compared exactly, so
// this order matters.
constexpr const char* kChangeDone =
    "parent.dialogArguments.document.ActionForm.submit();parent.close();";

class ChannelField : public ArticleSite {
 protected:
  void SetUp() override {
    ArticleSite::SetUp();
    // A skipped base leaves no database, so no channel can be added.
    if (IsSkipped()) return;
    news_ = AddChannel("新闻", "/news", "/upload/news/");
  }

  RecordingResponse InsertField(const Fields& change = {}) {
    Fields f = {{"FieldType", "1"},
                {"ChannelID", std::to_string(news_)},
                {"Attribute", ""},
                {"FieldName", "color"},
                {"FieldViewName", "颜色"}};
    // Only keys already in the form are replaced, and a key not in the form is ignored. For
    // example {"FieldType","5"} turns "1" into "5" and keeps the other four pairs.
    for (const auto& [k, v] : change) {
      for (auto& [name, value] : f) {
        if (name == k) value = v;
      }
    }
    return Call("ActionChannelField.Insert", FormOf(f));
  }

  RecordingResponse UpdateField(int fieldID, const Fields& change = {}) {
    Fields f = {{"FieldID", std::to_string(fieldID)},
                {"FieldType", "1"},
                {"Attribute", ""},
                {"FieldName", "color"},
                {"FieldViewName", "颜色"}};
    for (const auto& [k, v] : change) {
      for (auto& [name, value] : f) {
        if (name == k) value = v;
      }
    }
    InProcessRequest r = FormOf(f);
    // Update takes the channel from the query string, not the form; the move test below depends on
    // this.
    r.Query("ChannelID", std::to_string(news_));
    return Call("ActionChannelField.Update", std::move(r));
  }

  // "name:type:attribute:view" of a channel's fields by FieldID.
  std::string FieldsOf(int channelID) {
    std::string out;
    // Sorting by FieldID lists fields in the order they were added. An empty attribute shows as
    // two colons, as in "color:1::颜色".
    RecordSet rs = conn().Query(
        "select FieldName, FieldType, Attribute, FieldViewName from CustomField where "
        "ChannelID = ? order by FieldID",
        {Variant(channelID)});
    for (; !rs.Eof(); rs.MoveNext()) {
      if (!out.empty()) out += ' ';
      out += rs.Text(0) + ":" + rs.Text(1) + ":" + rs.Text(2) + ":" + rs.Text(3);
    }
    return out;
  }

  int news_ = 0;
};

TEST_F(ChannelField, InsertStoresTheFieldLogsAndClosesTheDialog) {
  RecordingResponse r = InsertField({{"FieldType", "5"}, {"Attribute", "size=20"}});
  EXPECT_EQ(r.Body(), Script(kInsertDone));
  EXPECT_EQ(FieldsOf(news_), "color:5:size=20:颜色");
  EXPECT_EQ(LastLog(),
            "新增自定义字段 | 字段名：color;显示名：颜色;所属频道：" + std::to_string(news_));
}

TEST_F(ChannelField, InsertChecksItsFieldsInOrder) {
  struct Case {
    Fields change;
    std::string error;
  };
  // Most cases break two fields at once, so the error shows which check comes first. FieldType 0
  // with ChannelID 0 reports FieldType, so the type is checked before the channel. Types 4 and 9
  // need an attribute, and that check comes before the name. title, TiTlE and clicks are refused
  // while news_ has no custom field at all, so the duplicate check also covers names outside
  // CustomField and ignores case.
  const Case cases[] = {
      {{{"FieldType", "0"}, {"ChannelID", "0"}},
       "ActionChannelField.Insert()-FieldType | 新增自定义字段-自定义字段类型不能为空！"},
      {{{"ChannelID", "0"}, {"FieldName", ""}},
       "ActionChannelField.Insert()-ChannelID | 新增自定义字段-频道编号不能为空！"},
      {{{"FieldType", "4"}, {"FieldName", ""}},
       "ActionChannelField.Insert()-Attribute | 新增自定义字段-自定义字段属性不能为空！"},
      {{{"FieldType", "9"}},
       "ActionChannelField.Insert()-Attribute | "
       "新增自定义字段-自定义字段属性不能为空！"},
      {{{"FieldName", ""}, {"FieldViewName", ""}},
       "ActionChannelField.Insert()-FieldName | 新增自定义字段-自定义字段名不能为空！"},
      {{{"FieldViewName", ""}},
       "ActionChannelField.Insert()-FieldViewName | 新增自定义字段-自定义显示名不能为空！"},
      {{{"FieldName", "title"}},
       "ActionChannelField.Insert()-AllCount | 新增自定义字段-此频道已存在相同的字段名！"},
      {{{"FieldName", "TiTlE"}},
       "ActionChannelField.Insert()-AllCount | 新增自定义字段-此频道已存在相同的字段名！"},
      {{{"FieldName", "clicks"}},
       "ActionChannelField.Insert()-AllCount | 新增自定义字段-此频道已存在相同的字段名！"},
      {{{"FieldType", "40000"}}, "ActionChannelField.Insert()-FieldType | 新增自定义字段-溢出"},
      {{{"FieldType", "abc"}}, "ActionChannelField.Insert()-FieldType | 新增自定义字段-类型不匹配"},
  };
  for (const Case& c : cases) {
    RecordingResponse r = InsertField(c.change);
    // Each case sends a fresh form built from the valid one plus the two changes.
    const std::string error = ErrorBackOf(r.Body());
    // The runtime's own texts for 6 and 13 are not ours to fix; their source is.
    if (c.error.find("溢出") != std::string::npos ||
        c.error.find("类型不匹配") != std::string::npos) {
      // For the overflow and type-mismatch cases only the source part before " | " is compared.
      EXPECT_EQ(error.substr(0, error.find(" | ")), c.error.substr(0, c.error.find(" | ")));
    } else {
      EXPECT_EQ(error, c.error);
    }
  }
  // No case may store a field or write a log row.
  EXPECT_EQ(FieldsOf(news_), "");
  EXPECT_EQ(Count("select count(*) from Log where LogOpr = '新增自定义字段'"), 0);
}

TEST_F(ChannelField, NamesAreUniqueWithinOneChannelOnly) {
  const int sport = AddChannel("体育", "/sport", "/upload/sport/");
  // "<no error>" means the body holds no error-back.
  EXPECT_EQ(ErrorBackOf(InsertField().Body()), "<no error>");
  // COLOR clashes with color: names are compared without case within one channel.
  EXPECT_EQ(ErrorBackOf(InsertField({{"FieldName", "COLOR"}}).Body()),
            "ActionChannelField.Insert()-AllCount | 新增自定义字段-此频道已存在相同的字段名！");
  // The same name in another channel is accepted.
  EXPECT_EQ(ErrorBackOf(InsertField({{"ChannelID", std::to_string(sport)}}).Body()), "<no error>");
  EXPECT_EQ(FieldsOf(news_), "color:1::颜色");
  EXPECT_EQ(FieldsOf(sport), "color:1::颜色");
}

TEST_F(ChannelField, TypeTenNeedsNoAttributeOnInsertButDoesOnUpdate) {
  // Type 10 with an empty attribute is accepted on insert, but the same form is refused on update.
  ASSERT_EQ(ErrorBackOf(InsertField({{"FieldType", "10"}}).Body()), "<no error>");
  // The newest FieldID is the field just inserted.
  const int field = static_cast<int>(Count("select max(FieldID) from CustomField"));
  EXPECT_EQ(ErrorBackOf(UpdateField(field, {{"FieldType", "10"}}).Body()),
            "ActionChannelField.Update()-Attribute | 修改自定义字段-自定义字段属性不能为空！");
  // The refused update leaves the stored row as it was.
  EXPECT_EQ(FieldsOf(news_), "color:10::颜色");
}

TEST_F(ChannelField, UpdateKeepsItsOwnNameAndRefusesAnother) {
  const int color = AddField(news_, "color", 1);
  AddField(news_, "size", 1);
  // Keeping its own name is not a clash with itself, while type and view name change.
  RecordingResponse same = UpdateField(color, {{"FieldViewName", "色彩"}, {"FieldType", "2"}});
  EXPECT_EQ(same.Body(), Script(kChangeDone));
  // Fields added by AddField carry "<name> label" as their view name.
  EXPECT_EQ(FieldsOf(news_), "color:2::色彩 size:1::size label");
  EXPECT_EQ(LastLog(),
            "修改自定义字段 | 字段名：color;显示名：色彩;所属频道：" + std::to_string(news_));

  // Size matches the other field size without case, so the rename is refused.
  EXPECT_EQ(ErrorBackOf(UpdateField(color, {{"FieldName", "Size"}}).Body()),
            "ActionChannelField.Update()-AllCount | 修改自定义字段-此频道已存在相同的字段名！");
  // FieldID 0 is refused before anything else is read.
  EXPECT_EQ(ErrorBackOf(UpdateField(0).Body()),
            "ActionChannelField.Update()-FieldID | 修改自定义字段-自定义字段编号不能为空！");
  EXPECT_EQ(FieldsOf(news_), "color:2::色彩 size:1::size label");
}

TEST_F(ChannelField, UpdateCanMoveAFieldToAnotherChannelWithItsValues) {
  const int sport = AddChannel("体育", "/sport", "/upload/sport/");
  const int color = AddField(news_, "color", 1);
  // A value for article 7 is tied only to the FieldID, so it follows the field.
  conn().Execute("insert into FieldContent (FieldID, ArticleID, Content) values (?, 7, 'red')",
                 {Variant(color)});
  InProcessRequest r = FormOf({{"FieldID", std::to_string(color)},
                               {"FieldType", "1"},
                               {"Attribute", ""},
                               {"FieldName", "color"},
                               {"FieldViewName", "颜色"}});
  // The query's channel decides where the field now belongs.
  r.Query("ChannelID", std::to_string(sport));
  EXPECT_EQ(ErrorBackOf(Call("ActionChannelField.Update", std::move(r)).Body()), "<no error>");
  EXPECT_EQ(FieldsOf(news_), "");
  EXPECT_EQ(FieldsOf(sport), "color:1::颜色");
  // The value row keeps its FieldID and is not deleted by the move.
  EXPECT_EQ(Count("select count(*) from FieldContent where FieldID = ?", {Variant(color)}), 1);
}

TEST_F(ChannelField, DeleteRemovesTheFieldWithItsValues) {
  const int color = AddField(news_, "color", 1);
  const int size = AddField(news_, "size", 1);
  // Two articles times two fields give four value rows; deleting color should leave size's two.
  for (int article : {1, 2}) {
    for (int field : {color, size}) {
      conn().Execute("insert into FieldContent (FieldID, ArticleID, Content) values (?, ?, 'v')",
                     {Variant(field), Variant(article)});
    }
  }
  RecordingResponse r =
      Call("ActionChannelField.Delete", InProcessRequest()
                                            .Query("FieldID", std::to_string(color))
                                            .Query("ChannelID", std::to_string(news_)));
  EXPECT_EQ(r.Body(), Script(kChangeDone));
  EXPECT_EQ(FieldsOf(news_), "size:1::size label");
  EXPECT_EQ(Count("select count(*) from FieldContent where FieldID = ?", {Variant(color)}), 0);
  EXPECT_EQ(Count("select count(*) from FieldContent where FieldID = ?", {Variant(size)}), 2);
  EXPECT_EQ(LastLog(), "删除自定义字段 | 编号：" + std::to_string(color) + ";所属频道：" +
                           std::to_string(news_));

  // With no query at all, the missing FieldID is reported.
  EXPECT_EQ(ErrorBackOf(Call("ActionChannelField.Delete").Body()),
            "ActionChannelField.Delete()-FieldID | 删除自定义字段-自定义字段编号不能为空！");
}

TEST_F(ChannelField, DeleteThatFailsKeepsTheValuesAndTheField) {
  const int color = AddField(news_, "color", 1);
  conn().Execute("insert into FieldContent (FieldID, ArticleID, Content) values (?, 1, 'v')",
                 {Variant(color)});
  // Without a log table the command fails after both deletions, inside its transaction.
  conn().ExecuteDirect("drop table Log");
  RecordingResponse r =
      Call("ActionChannelField.Delete", InProcessRequest()
                                            .Query("FieldID", std::to_string(color))
                                            .Query("ChannelID", std::to_string(news_)));
  // Only the source prefix is checked, since the failure text comes from the store.
  EXPECT_NE(ErrorBackOf(r.Body()).find("ActionChannelField.Delete()-"), std::string::npos);
  // Both the field and its value survive, so the two deletions were rolled back.
  EXPECT_EQ(FieldsOf(news_), "color:1::color label");
  EXPECT_EQ(Count("select count(*) from FieldContent where FieldID = ?", {Variant(color)}), 1);
}

TEST_F(ChannelField, HideFieldStoresTheNamesWithoutBlanks) {
  InProcessRequest r;
  // The repeated Checkbox values are stored as one list, joined with a comma and no blank.
  r.Form("ChannelID", std::to_string(news_)).Form("Checkbox", "Source").Form("Checkbox", "Author");
  EXPECT_EQ(Call("ActionChannelField.HideField", std::move(r)).Body(), Script(kChangeDone));
  EXPECT_EQ(conn()
                .Scalar("select HideFields from Channel where ChannelID = ?", {Variant(news_)})
                .ToText(),
            "Source,Author");
  EXPECT_EQ(LastLog(),
            "设置隐藏字段 | 所属频道：" + std::to_string(news_) + ";隐藏字段：Source,Author");

  // Nothing chosen shows every field again.
  Call("ActionChannelField.HideField", FormOf({{"ChannelID", std::to_string(news_)}}));
  EXPECT_EQ(conn()
                .Scalar("select HideFields from Channel where ChannelID = ?", {Variant(news_)})
                .ToText(),
            "");
  // ChannelID 0 is refused even with a box checked.
  EXPECT_EQ(ErrorBackOf(Call("ActionChannelField.HideField",
                             FormOf({{"ChannelID", "0"}, {"Checkbox", "Source"}}))
                            .Body()),
            "ActionChannelField.HideField()-ChannelID | 设置隐藏字段-频道编号不能为空！");
}

TEST_F(ChannelField, EveryCommandNeedsTheSuperAdministrator) {
  const int color = AddField(news_, "color", 1);
  // The clerk holds AF001 on news_ but is not the super administrator.
  SignInAsClerk(news_, "AF001");
  const std::string id = std::to_string(news_);
  struct Case {
    const char* command;
    // Each request is moved into its call, so the case table cannot be const.
    InProcessRequest request;
    const char* procedure;
  };
  Case cases[] = {
      {"ActionChannelField.Insert",
       FormOf({{"FieldType", "1"}, {"ChannelID", id}, {"FieldName", "x"}, {"FieldViewName", "x"}}),
       "ActionChannelField.Insert()-Purview | 新增自定义字段-没有权限！"},
      {"ActionChannelField.Update",
       FormOf({{"FieldID", std::to_string(color)},
               {"FieldType", "1"},
               {"ChannelID", id},
               {"FieldName", "x"},
               {"FieldViewName", "x"}}),
       "ActionChannelField.Update()-Purview | 修改自定义字段-没有权限！"},
      {"ActionChannelField.Delete",
       InProcessRequest().Query("FieldID", std::to_string(color)).Query("ChannelID", id),
       "ActionChannelField.Delete()-Purview | 删除自定义字段-没有权限！"},
      {"ActionChannelField.HideField", FormOf({{"ChannelID", id}, {"Checkbox", "Title"}}),
       "ActionChannelField.HideField()-Purview | 设置隐藏字段-没有权限！"},
      {"ActionChannelField.UseInChidlren", FormOf({{"ChannelID", id}, {"UseType", "0"}}),
       "ActionChannelField.UseInChidlren()-Purview | 字段应用于子频道-没有权限！"},
  };
  // Every command is refused with the Purview source before it changes anything.
  for (Case& c : cases) {
    EXPECT_EQ(ErrorBackOf(Call(c.command, std::move(c.request)).Body()), c.procedure);
  }
  EXPECT_EQ(FieldsOf(news_), "color:1::color label");
  // Refused commands write no log row either.
  EXPECT_EQ(Count("select count(*) from Log"), 0);
}

// 新闻 > (国内 > 北京, 国际); 国际 already has its own "color".
class UseInChildren : public ChannelField {
 protected:
  void SetUp() override {
    ChannelField::SetUp();
    if (IsSkipped()) return;
    // The last argument is the parent, so these three sit below news_ and 北京 below 国内.
    china_ = AddChannel("国内", "/news/china", "/upload/china/", 0, news_);
    beijing_ = AddChannel("北京", "/news/china/bj", "/upload/bj/", 0, china_);
    world_ = AddChannel("国际", "/news/world", "/upload/world/", 0, news_);
    other_ = AddChannel("体育", "/sport", "/upload/sport/");
    AddField(news_, "color", 1);
    // Only color exists on news_ at this point, so only color gets rows=3.
    conn().Execute("update CustomField set Attribute = 'rows=3' where ChannelID = ?",
                   {Variant(news_)});
    AddField(news_, "photo", 2);
    // 国际's own color, type 7, must survive every copy.
    AddField(world_, "color", 7);
    conn().Execute("update Channel set HideFields = 'Source,Author' where ChannelID = ?",
                   {Variant(news_)});
  }

  RecordingResponse Apply(int channelID, const std::string& useType) {
    return Call("ActionChannelField.UseInChidlren",
                FormOf({{"ChannelID", std::to_string(channelID)}, {"UseType", useType}}));
  }

  std::string Hidden(int channelID) {
    return conn()
        .Scalar("select HideFields from Channel where ChannelID = ?", {Variant(channelID)})
        .ToText();
  }

  int china_ = 0, beijing_ = 0, world_ = 0, other_ = 0;
};

TEST_F(UseInChildren, EachUseTypeReachesItsTargets) {
  struct Case {
    std::string useType;
    bool china, beijing, world;
    std::string logTail;
  };
  const Case cases[] = {
      {"0", true, true, true, ";应用类型：应用于所有子频道"},
      {"1", true, false, true, ";应用类型：只应用于直属子频道"},
      {"2", false, true, true, ";应用类型：只应用于最下级子频道"},
  };
  const std::string copied = "color:1:rows=3:color label photo:2::photo label";
  for (const Case& c : cases) {
    SCOPED_TRACE("UseType " + c.useType);
    // Resets all targets between cases: removes their fields, restores 国际's color and clears their
    // hidden fields.
    conn().Execute("delete from CustomField where ChannelID <> ?", {Variant(news_)});
    AddField(world_, "color", 7);
    conn().Execute("update Channel set HideFields = '' where ChannelID <> ?", {Variant(news_)});

    RecordingResponse r = Apply(news_, c.useType);
    // Success here only closes the dialog; it submits no form.
    EXPECT_EQ(r.Body(), Script("parent.close();"));
    EXPECT_EQ(FieldsOf(china_), c.china ? copied : "");
    EXPECT_EQ(Hidden(china_), c.china ? "Source,Author" : "");
    EXPECT_EQ(FieldsOf(beijing_), c.beijing ? copied : "");
    EXPECT_EQ(Hidden(beijing_), c.beijing ? "Source,Author" : "");
    // A target keeps its own field of the same name.
    EXPECT_EQ(FieldsOf(world_),
              c.world ? "color:7::color label photo:2::photo label" : "color:7::color label");
    EXPECT_EQ(Hidden(world_), c.world ? "Source,Author" : "");
    // A channel outside the tree is never touched.
    EXPECT_EQ(FieldsOf(other_), "");
    EXPECT_EQ(LastLog(), "字段应用于子频道 | 所属频道：" + std::to_string(news_) + c.logTail);
  }
}

TEST_F(UseInChildren, ChecksAndAChannelWithoutSubChannels) {
  // 体育 has no sub-channels, reported with the source rs.
  EXPECT_EQ(ErrorBackOf(Apply(other_, "0").Body()),
            "ActionChannelField.UseInChidlren()-rs | 字段应用于子频道-没有任何子频道需要应用！");
  EXPECT_EQ(ErrorBackOf(Apply(0, "0").Body()),
            "ActionChannelField.UseInChidlren()-ChannelID | 字段应用于子频道-频道编号不能为空！");
  EXPECT_EQ(ErrorBackOf(Apply(news_, "").Body()),
            "ActionChannelField.UseInChidlren()-UseType | 字段应用于子频道-应用类型不能为空！");
  // An unknown UseType is refused, whatever the text.
  EXPECT_NE(ErrorBackOf(Apply(news_, "3").Body()), "<no error>");
  EXPECT_EQ(FieldsOf(china_), "");
  EXPECT_EQ(Hidden(china_), "");
}

TEST_F(UseInChildren, AFailedCopyLeavesEveryTargetUnchanged) {
  // Without a log table the command fails at its last step, inside its transaction.
  conn().ExecuteDirect("drop table Log");
  RecordingResponse r = Apply(news_, "0");
  EXPECT_NE(ErrorBackOf(r.Body()).find("ActionChannelField.UseInChidlren()-"), std::string::npos);
  EXPECT_EQ(FieldsOf(china_), "");
  EXPECT_EQ(FieldsOf(beijing_), "");
  // Rollback leaves 国际 with only its own field and no hidden fields.
  EXPECT_EQ(FieldsOf(world_), "color:7::color label");
  EXPECT_EQ(Hidden(world_), "");
}

TEST(ChannelFieldObject, ActionRemotePropertyIsMadeOnceAndCanBeReplaced) {
  ActionChannelField field;
  // The first call makes the object, and later calls answer the same one.
  ActionRemote& first = field.ActionRemote();
  EXPECT_EQ(&field.ActionRemote(), &first);
  auto mine = std::make_shared<ActionRemote>();
  field.SetActionRemote(mine);
  EXPECT_EQ(&field.ActionRemote(), mine.get());
  // Two owners: mine and field.
  EXPECT_EQ(mine.use_count(), 2);
  {
    auto owner = std::make_unique<ActionChannelField>();
    owner->SetActionRemote(mine);
    // owner adds a third share, dropped when owner is destroyed.
    EXPECT_EQ(mine.use_count(), 3);
  }
  // Released with the object that held it.
  EXPECT_EQ(mine.use_count(), 2);
}

}  // namespace
}  // namespace tavro::test
