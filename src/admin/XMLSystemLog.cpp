// XMLSystem document of the operation-log page.

#include <algorithm>
#include <string>

#include "admin/XMLSystem.h"
#include "frame/D_PageCount.h"
#include "frame/Purview.h"
#include "frame/SystemCommon.h"
#include "host/CommandList.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"

namespace tavro {

TAVRO_REGISTER_READ_COMMAND(XMLSystem, LogList);

namespace {

using namespace SystemCommon;

// One filterable log column: its SQL name, and a type code for PageFilter.arrFieldType (1 for the
// date, 0 for the texts).
struct FilterColumn {
  const char* name;
  int type;
};

// The filterable fields of the log, by index: three texts and the date.
constexpr FilterColumn kLogFilter[] = {
    {"AdminName", 0}, {"LogOpr", 0}, {"LogTime", 1}, {"Log.Description", 0}};

// The select list and the join are fixed; GetCount combines them with the order clause and the
// filter. The left join keeps log rows that have no matching Admin row, and their AdminName is
// then null.
constexpr const char* kLogFields =
    "select Log.LogID,Admin.AdminName,Log.LogOpr,Log.LogTime,Log.Description";
constexpr const char* kLogTables = " from Log left join Admin on Log.AdminID = Admin.AdminID";

// " order by ..." of the log list: the chosen field and direction, then the newest first.
std::string LogOrder(const std::string& orderField, const std::string& orderType) {
  // An empty field or the placeholder 无 gives the default order, newest first.
  if (orderField.empty() || orderField == "无") return " order by Log.LogID desc";
  const char* column = nullptr;
  // The match ignores case, but the SQL gets the table's own spelling, so only the four names of
  // kLogFilter can reach the order clause.
  for (const FilterColumn& c : kLogFilter) {
    if (Ascii::EqualsNoCase(orderField, c.name)) column = c.name;
  }
  if (column == nullptr) Raise(ErrNo::Input, "orderField", "排序字段无效！");
  const std::string direction = Ascii::Lower(Ascii::TrimBlanks(orderType));
  if (!direction.empty() && direction != "asc" && direction != "desc") {
    Raise(ErrNo::Input, "orderType", "排序方式无效！");
  }
  // Example: orderField LogTime and orderType " DESC " give " order by LogTime desc,Log.LogID
  // desc"; the LogID tiebreak gives rows with equal values a fixed order.
  return std::string(" order by ") + column + (direction.empty() ? "" : " " + direction) +
         ",Log.LogID desc";
}

}  // namespace

void XMLSystem::LogList() {
  try {
    CheckPurview("Admin", *Session_, 0);
    const Request& request = *Request_;
    std::string orderField = GetRequest(request, "orderField");
    // Spaces are removed before validation, so "Admin Name" matches AdminName; this stripped value
    // is also what OutParam receives.
    orderField.erase(std::remove(orderField.begin(), orderField.end(), ' '), orderField.end());
    const std::string orderType = GetRequest(request, "orderType");
    const std::string orders = LogOrder(orderField, orderType);
    // The log has no saved conditions: a condition sent with the list is refused, never run.
    const std::string condition = GetRequest(request, "condition");
    if (!Ascii::TrimBlanks(condition).empty()) Raise(ErrNo::Input, "condition", "无此条件！");

    PageFilter filter;
    // Filter inputs are read by index, so arrBefore0 to arrSel3 belong to kLogFilter[0] to [3];
    // reordering the table changes which request fields filter which column.
    for (size_t i = 0; i < std::size(kLogFilter); ++i) {
      const std::string index = std::to_string(i);
      filter.arrFields.push_back(kLogFilter[i].name);
      filter.arrFieldType.push_back(kLogFilter[i].type);
      filter.arrBefore.push_back(GetRequest(request, "arrBefore" + index));
      filter.arrAfter.push_back(GetRequest(request, "arrAfter" + index));
      filter.arrNull.push_back(GetRequest(request, "arrNull" + index));
      filter.arrSel.push_back(GetRequest(request, "arrSel" + index));
    }
    int32_t nowPage = GetRequestInt(request, "nowPage");
    if (nowPage == 0) nowPage = 1;

    D_PageCount pageCount;
    pageCount.SetConnectionString(Application_->Get("ConnectionString").ToText());
    pageCount.SetKey("Log.LogID");
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"GB2312\"?><?xml-stylesheet type=\"text/xsl\" "
        "href=\"/cms/xsl/system/log/list.xsl\"?><node>";
    // OutParam gets the order inputs as received (orderField without spaces, orderType untrimmed),
    // while the query uses the validated orders string.
    xml += pageCount.OutParam(filter, orderField, orderType, "");
    xml += pageCount.GetCount(nowPage, Application_->Get("ListViewNum").ToInt16(), kLogFields,
                              kLogTables, "", orders, filter);
    xml += "</node>";
    Response_->SetContentType("text/xml");
    Response_->SetCharSet("GB2312");
    WriteOut(*Response_, xml);
  } catch (...) {
    CmsError error = CurrentError();
    error.SetSource("XMLSystem.LogList() - " + error.Source());
    error.SetDescription("系统提取：系统日志－" + error.Description());
    WriteErrorBack(*Response_, error);
  }
}

}  // namespace tavro
