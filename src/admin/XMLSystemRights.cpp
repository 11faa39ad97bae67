/*
 * Answers MyRights with a GB2312 XML node describing the signed-in account: its id, its name,
 * whether it is a super administrator, its IPur and APur right lists, and the application's
 * BreviaryWidth setting. For super administrators the two right lists are written empty.
 */
#include <string>

#include "admin/XMLSystem.h"
#include "frame/Purview.h"
#include "frame/SystemCommon.h"
#include "host/CommandList.h"
#include "platform/Ascii.h"

namespace tavro {

TAVRO_REGISTER_SIGNED_IN_READ_COMMAND(XMLSystem, MyRights);

namespace {

std::string Element(const std::string& name, const std::string& text) {
  return "<" + name + ">" + SystemCommon::EncodeXml(text) + "</" + name + ">";
}

}  // namespace

void XMLSystem::MyRights() {
  using namespace SystemCommon;
  RunListCommand(*Response_, [&] {
    const int16_t adminId = SignedInAdmin(*Session_);
    // The comparison ignores case, so True, true and TRUE all count as super.
    const bool super = Ascii::Lower(Session_->Get("IsAdmin").ToText()) == "true";
    std::string xml = "<?xml version=\"1.0\" encoding=\"GB2312\"?><node>";
    xml += Element("AdminID", std::to_string(adminId));
    xml += Element("AdminName", Session_->Get("AdminName").ToText());
    xml += Element("IsAdmin", super ? "True" : "False");
    xml += Element("IPur", super ? "" : Session_->Get("IPur").ToText());
    xml += Element("APur", super ? "" : Session_->Get("APur").ToText());
    xml += Element("BreviaryWidth", Application_->Get("BreviaryWidth").ToText());
    xml += "</node>";
    Response_->SetContentType("text/xml");
    Response_->SetCharSet("GB2312");
    WriteOut(*Response_, xml);
  });
}

}  // namespace tavro
