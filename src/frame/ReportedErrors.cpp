/*
 * A per-thread stack of Watch objects, each collecting the errors Note reports for its response
 * until destroyed.
 */
#include "frame/ReportedErrors.h"

namespace tavro::ReportedErrors {

namespace {
thread_local Watch* current = nullptr;
}  // namespace

Watch::Watch(const Response& response) : response_(&response), outer_(current) { current = this; }

Watch::~Watch() { current = outer_; }

void Note(const Response& response, const CmsError& error) {
  // Nested watches on one response each receive a copy.
  for (Watch* watch = current; watch != nullptr; watch = watch->outer_) {
    if (watch->response_ == &response) watch->errors_.push_back(error);
  }
}

}  // namespace tavro::ReportedErrors
