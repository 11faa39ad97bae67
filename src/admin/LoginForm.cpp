/*
 * Copies the application's connection string when the page starts; does nothing else.
 */
#include "admin/LoginForm.h"

namespace tavro {

TAVRO_REGISTER_CLASS(LoginForm);

void LoginForm::OnStartPage(ScriptingContext& objSC) {
  PageObject::OnStartPage(objSC);
  connectionString_ = Application_->Get("ConnectionString").ToText();
}

}  // namespace tavro
