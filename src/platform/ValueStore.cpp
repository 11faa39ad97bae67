/*
 * Implements ValueStore as a std::map guarded by a shared_mutex: Get, Has and Items take a shared
 * lock so readers run side by side, while Set, Remove and Clear take an exclusive lock. Keys are
 * ordered by CaseInsensitiveLess, so "UserId" and "userid" reach the same entry.
 */
#include "platform/ValueStore.h"

#include <algorithm>
#include <mutex>

#include "platform/Ascii.h"

namespace tavro {

// Lowers ASCII letters and compares unsigned bytes, so bytes from 0x80 up sort after all ASCII;
// being transparent lets find take a string_view without building a std::string.
bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(Ascii::Lower(x)) <
           static_cast<unsigned char>(Ascii::Lower(y));
  });
}

Variant ValueStore::Get(std::string_view key) const {
  std::shared_lock lock(mutex_);
  auto it = values_.find(key);
  return it == values_.end() ? Variant() : it->second;
}

bool ValueStore::Has(std::string_view key) const {
  std::shared_lock lock(mutex_);
  return values_.find(key) != values_.end();
}

// Finding first keeps the key as first spelled: setting "USERID" after "UserId" replaces the
// value, but Items still reports "UserId".
void ValueStore::Set(std::string_view key, Variant value) {
  std::unique_lock lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) {
    values_.emplace(std::string(key), std::move(value));
  } else {
    it->second = std::move(value);
  }
}

void ValueStore::Remove(std::string_view key) {
  std::unique_lock lock(mutex_);
  auto it = values_.find(key);
  if (it != values_.end()) values_.erase(it);
}

void ValueStore::Clear() {
  std::unique_lock lock(mutex_);
  values_.clear();
}

// A copy made under the lock, in key order, so callers iterate without holding the mutex.
std::vector<std::pair<std::string, Variant>> ValueStore::Items() const {
  std::shared_lock lock(mutex_);
  return {values_.begin(), values_.end()};
}

}  // namespace tavro
