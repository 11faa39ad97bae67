#pragma once
// The multipart/form-data parser of the upload receiver: reads the raw request body once and
// gives its text fields (Form) and files (File), both by field name without regard to case.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/FileInfoClass.h"
#include "platform/Ascii.h"

namespace tavro {

class ScriptingContext;

class UpFileClass {
 public:
  // Entries in the order they arrived; lookups ignore letter case.
  template <class T>
  class Map {
   public:
    const T* Find(std::string_view name) const;
    T* Find(std::string_view name);
    bool Has(std::string_view name) const { return Find(name) != nullptr; }
    const std::vector<std::pair<std::string, T>>& Entries() const { return entries_; }
    size_t Count() const { return entries_.size(); }
    void Add(std::string name, T value) {
      entries_.emplace_back(std::move(name), std::move(value));
    }
    void Clear() { entries_.clear(); }

   private:
    std::vector<std::pair<std::string, T>> entries_;
  };

  Map<std::string> Form;
  Map<FileInfoClass> File;
  // -1 parsed (or not yet), 1 the request carries no body, 2 the body is larger than allowed.
  int Err = -1;

  void onLoad(ScriptingContext& objSC) { objSC_ = &objSC; }
  // Reads and parses the body; maxSize in bytes, 0 or less for no limit. The limit is held
  // against the announced size before anything is read. A body that is not well-formed
  // multipart, or two files under one field name, fails with 8000.
  void GetData(int64_t maxSize);

  // Parses a body already read (GetData's second half; the parser keeps a reference to it).
  // Names and text fields are decoded from the form's "_charset_" field, else the charset of
  // the request's Content-Type, else the site code page (a text part's own charset first).
  void Parse(std::shared_ptr<const BodyBytes> body);
  // The same with the request's Content-Type and the code page given.
  void Parse(std::shared_ptr<const BodyBytes> body, std::string_view contentType,
             const std::string& codePage);
  void Parse(std::shared_ptr<const std::string> body) {
    Parse(BodyBytes::Of(body ? *body : std::string()));
  }
  // A text field's value ("" when absent).
  std::string FormText(std::string_view name) const;

 private:
  ScriptingContext* objSC_ = nullptr;
  std::shared_ptr<const BodyBytes> body_;
};

// Helpers of the parser, kept apart for their own tests.
namespace UploadParts {
// The value of a parameter of a header line (`name` in `form-data; name="a"; filename="b"`):
// quoted or bare, in any order, parameter names without regard to case; nothing when absent.
// A quoted value runs to the next quote with no backslash escapes: browsers send quotes in
// names percent-encoded, and older ones send Windows paths ("C:\dir.jpg") as they are.
std::optional<std::string> HeaderParam(std::string_view header, std::string_view param);
// The value of a header of a part's header block ("Content-Type"), trimmed; "" when absent.
std::string HeaderValue(std::string_view block, std::string_view header);
// The character set of a form's text: the value of its "_charset_" field, else the charset of
// the request's Content-Type, else codePage (names iconv does not know are passed over).
std::string FormCharset(const std::vector<std::pair<std::string, std::string>>& fields,
                        std::string_view contentType, const std::string& codePage);
// Bytes of the body in charset as UTF-8; bytes not valid there become U+FFFD.
std::string Text(std::string_view bytes, const std::string& charset);
}  // namespace UploadParts

template <class T>
const T* UpFileClass::Map<T>::Find(std::string_view name) const {
  for (const auto& [key, value] : entries_) {
    if (Ascii::EqualsNoCase(key, name)) return &value;
  }
  return nullptr;
}

template <class T>
T* UpFileClass::Map<T>::Find(std::string_view name) {
  for (auto& [key, value] : entries_) {
    if (Ascii::EqualsNoCase(key, name)) return &value;
  }
  return nullptr;
}

}  // namespace tavro
