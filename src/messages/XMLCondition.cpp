/*
 * Serves read-only XML views of saved conditions: a paged list, one condition with its terms
 * together with the custom fields a form can offer, and the counts of articles a condition
 * selects. Each command checks the Admin purview first and runs inside RunListCommand. Answers are
 * GB2312 XML; the list answer also names a stylesheet for the browser.
 */
#include "messages/XMLCondition.h"

#include <string>

#include "frame/D_PageCount.h"
#include "frame/Purview.h"
#include "frame/SystemCommon.h"
#include "host/CommandList.h"
#include "platform/CmsError.h"
#include "site/Site.h"
#include "store/Store.h"

namespace tavro {

TAVRO_REGISTER_CLASS(XMLCondition);
TAVRO_REGISTER_READ_COMMAND(XMLCondition, ConditionList);
TAVRO_REGISTER_READ_COMMAND(XMLCondition, ConditionView);
TAVRO_REGISTER_READ_COMMAND(XMLCondition, ConditionCount);

namespace {

// The XML declaration is prefixed to every answer and matches the character set set on the
// response.
void WriteXml(Response& response, const std::string& body) {
  response.SetContentType("text/xml");
  response.SetCharSet("GB2312");
  SystemCommon::WriteOut(response, "<?xml version=\"1.0\" encoding=\"GB2312\"?>" + body);
}

// Only the value is escaped; element names are fixed strings from this file.
std::string Element(const std::string& name, const std::string& value) {
  return "<" + name + ">" + SystemCommon::EncodeXml(value) + "</" + name + ">";
}

}  // namespace

void XMLCondition::ConditionList() {
  using namespace SystemCommon;
  RunListCommand(*Response_, [&] {
    CheckPurview("Admin", *Session_, 0);
    int32_t nowPage = GetQueryInt(*Request_, "nowPage");
    // A missing or zero nowPage shows page 1.
    if (nowPage == 0) nowPage = 1;
    // The page size comes from the application's ListViewNum, and the newest conditions come
    // first.
    const int16_t everyCount = Application_->Get("ListViewNum").ToInt16();
    D_PageCount pageCount;
    pageCount.SetConnectionString(Application_->Get("ConnectionString").ToText());
    // The records come back as XML text and are placed inside node unchanged.
    const std::string records = pageCount.GetCountBySql(
        "select CMasterID,CMasterName,CMasterDescription from ConditionMaster order by CMasterID "
        "desc",
        nowPage, everyCount);
    Response_->SetContentType("text/xml");
    Response_->SetCharSet("GB2312");
    WriteOut(*Response_,
             "<?xml version=\"1.0\" encoding=\"GB2312\"?><?xml-stylesheet type=\"text/xsl\" "
             "href=\"/cms/xsl/other/condition/list.xsl\"?><node>" +
                 records + "</node>");
  });
}

void XMLCondition::ConditionView() {
  using namespace SystemCommon;
  RunListCommand(*Response_, [&] {
    CheckPurview("Admin", *Session_, 0);
    const int32_t id = GetQueryInt(*Request_, "CMasterID");
    auto conn = Site::Connect(*Application_);
    std::string xml = "<node>";
    // A zero or missing CMasterID answers only the custom fields, for a new condition form. A
    // nonzero id with no row raises.
    if (id != 0) {
      RecordSet rs = conn->Query(
          "select CMasterID, CMasterName, CMasterDescription, CMasterChannelID from "
          "ConditionMaster where CMasterID = ?",
          {Variant(id)});
      if (rs.Eof()) Raise(ErrNo::Input, "CMasterID", "无此条件！");
      xml += "<Condition>" + Element("CMasterID", rs.Text(0)) + Element("CMasterName", rs.Text(1)) +
             Element("CMasterDescription", rs.Text(2)) + Element("CMasterChannelID", rs.Text(3)) +
             "</Condition><Terms>";
      RecordSet terms = conn->Query(
          "select CGuestFieldName, CGuestBeforeValue, CGuestAfterValue, CGuestFieldType, "
          "CGuestSource, CGuestSQLType from ConditionGuest where CMasterID = ?",
          {Variant(id)});
      for (; !terms.Eof(); terms.MoveNext()) {
        xml += "<Term>" + Element("FieldName", terms.Text(0)) +
               Element("BeforeValue", terms.Text(1)) + Element("AfterValue", terms.Text(2)) +
               Element("FieldType", terms.Text(3)) + Element("Source", terms.Text(4)) +
               Element("SQLType", terms.Text(5)) + "</Term>";
      }
      xml += "</Terms>";
    }
    xml += "<CustomFields>";
    // Grouping by name and type lists each field once per type across channels, with the smallest
    // FieldViewName as its label.
    RecordSet fields = conn->Query(
        "select FieldName, FieldType, min(FieldViewName) from CustomField group by FieldName, "
        "FieldType order by FieldName, FieldType");
    for (; !fields.Eof(); fields.MoveNext()) {
      xml += "<Field>" + Element("FieldName", fields.Text(0)) +
             Element("FieldType", fields.Text(1)) + Element("FieldViewName", fields.Text(2)) +
             "</Field>";
    }
    WriteXml(*Response_, xml + "</CustomFields></node>");
  });
}

void XMLCondition::ConditionCount() {
  using namespace SystemCommon;
  RunListCommand(*Response_, [&] {
    CheckPurview("Admin", *Session_, 0);
    const int32_t id = GetQueryInt(*Request_, "CMasterID");
    auto conn = Site::Connect(*Application_);
    std::string name, selection;
    {
      RecordSet rs = conn->Query(
          "select CMasterName, CMasterSQL from ConditionMaster where CMasterID = ?", {Variant(id)});
      if (rs.Eof()) Raise(ErrNo::Input, "CMasterID", "无此条件！");
      name = rs.Text(0);
      selection = rs.Text(1);
    }
    // A condition whose selection text was never built is refused, instead of running a count with
    // nothing after it.
    if (selection.empty()) Raise(ErrNo::Input, "CMasterSQL", "此条件还没有条件语句");
    // The stored selection is the FROM and WHERE part of a query over Article.
    const int64_t all =
        conn->Scalar("select count(distinct Article.ArticleID) " + selection).ToInt64();
    // The extra test is appended after the closing parenthesis of the stored selection, so it
    // applies to the whole condition even when its terms are joined with "or".
    const int64_t released = conn->Scalar("select count(distinct Article.ArticleID) " + selection +
                                          " and Article.IsRelease <> 0")
                                 .ToInt64();
    WriteXml(*Response_, "<node>" + Element("CMasterID", std::to_string(id)) +
                             Element("CMasterName", name) + Element("Count", std::to_string(all)) +
                             Element("Released", std::to_string(released)) + "</node>");
  });
}

}  // namespace tavro
