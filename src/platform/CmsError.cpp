#include "platform/CmsError.h"

#include <stdexcept>

namespace tavro {

void Raise(int number, std::string source, std::string description) {
  throw CmsError(number, std::move(source), std::move(description));
}

CmsError CurrentError() {
  try {
    throw;
  } catch (const CmsError& e) {
    return e;
  } catch (const std::invalid_argument& e) {
    return CmsError(ErrNo::InvalidArgument, "Runtime", e.what());
  } catch (const std::out_of_range& e) {
    return CmsError(ErrNo::SubscriptOutOfRange, "Runtime", e.what());
  } catch (const std::bad_alloc&) {
    return CmsError(7, "Runtime", "out of memory");
  } catch (const std::exception& e) {
    return CmsError(440, "Runtime", e.what());
  } catch (...) {
    return CmsError(440, "Runtime", "unknown error");
  }
}

}  // namespace tavro
