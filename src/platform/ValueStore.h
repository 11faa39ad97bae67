#pragma once
// A thread-safe store of Variant values under keys compared without regard to letter case: the
// session and application stores.

#include <map>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Variant.h"

namespace tavro {

// Keys compared without regard to letter case (ASCII).
struct CaseInsensitiveLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

// A store of Variant values under case-insensitive keys; safe for concurrent use.
class ValueStore {
 public:
  virtual ~ValueStore() = default;
  Variant Get(std::string_view key) const;
  bool Has(std::string_view key) const;
  void Set(std::string_view key, Variant value);
  void Remove(std::string_view key);
  void Clear();
  std::vector<std::pair<std::string, Variant>> Items() const;

 private:
  mutable std::shared_mutex mutex_;
  std::map<std::string, Variant, CaseInsensitiveLess> values_;
};

}  // namespace tavro
