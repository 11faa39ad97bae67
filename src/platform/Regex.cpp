#include "platform/Regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "platform/CmsError.h"

namespace tavro {
namespace {

constexpr const char* kSource = "Regex";
// Generous limits so that a lazy scan across a page of many megabytes completes.
constexpr uint32_t kMatchLimit = 200'000'000;
constexpr uint32_t kDepthLimit = 100'000'000;
constexpr uint32_t kHeapLimitKiB = 2 * 1024 * 1024;
constexpr size_t kJitStackStart = 64 * 1024;
constexpr size_t kJitStackMax = 16 * 1024 * 1024;
constexpr size_t kJitStackLarge = 512 * 1024 * 1024;

std::string ErrorMessage(int code) {
  PCRE2_UCHAR buffer[256];
  int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (n < 0) return "PCRE2 error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
}

// Match context and JIT stack of one thread; a JIT stack must not be shared between threads.
class ThreadContext {
 public:
  ThreadContext() {
    context_ = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(context_, kMatchLimit);
    pcre2_set_depth_limit(context_, kDepthLimit);
    pcre2_set_heap_limit(context_, kHeapLimitKiB);
    stack_ = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
    if (stack_) pcre2_jit_stack_assign(context_, nullptr, stack_);
  }
  ~ThreadContext() {
    pcre2_match_context_free(context_);
    if (stack_) pcre2_jit_stack_free(stack_);
  }
  ThreadContext(const ThreadContext&) = delete;
  ThreadContext& operator=(const ThreadContext&) = delete;

  pcre2_match_context* Get() { return context_; }

 private:
  pcre2_match_context* context_ = nullptr;
  pcre2_jit_stack* stack_ = nullptr;
};

pcre2_match_context* MatchContext() {
  thread_local ThreadContext context;
  return context.Get();
}

struct MatchDataDeleter {
  void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

// Byte length of the UTF-8 character that starts at s[i] (1 for a stray byte).
size_t CharLength(std::string_view s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  if (i + n > s.size()) return 1;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return n;
}

}  // namespace

struct Regex::Impl {
  pcre2_code* code = nullptr;
  uint32_t groups = 0;
  std::string pattern;

  ~Impl() {
    if (code) pcre2_code_free(code);
  }

  // Runs one match; fills match and returns true when found.
  bool Match(std::string_view subject, size_t start, RegexMatch& match) const {
    if (start > subject.size()) return false;
    MatchData data(pcre2_match_data_create_from_pattern(code, nullptr));
    if (!data) Raise(7, kSource, "内存不足");
    const auto* s = reinterpret_cast<PCRE2_SPTR>(subject.data());
    int rc = pcre2_match(code, s, subject.size(), start, 0, data.get(), MatchContext());
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
      // Nesting deeper than the thread's JIT stack (a group repeated per character of a long
      // subject): once more with a large stack for this match alone, then with the
      // interpreter, which keeps its frames on the heap but is much slower.
      pcre2_jit_stack* big = pcre2_jit_stack_create(kJitStackStart, kJitStackLarge, nullptr);
      pcre2_match_context* context = pcre2_match_context_copy(MatchContext());
      if (big && context) {
        pcre2_jit_stack_assign(context, nullptr, big);
        rc = pcre2_match(code, s, subject.size(), start, 0, data.get(), context);
      }
      if (context) pcre2_match_context_free(context);
      if (big) pcre2_jit_stack_free(big);
      if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
        rc = pcre2_match(code, s, subject.size(), start, PCRE2_NO_JIT, data.get(), MatchContext());
    }
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    if (rc < 0) {
      Raise(ErrNo::InvalidArgument, kSource,
            "正则表达式匹配失败: " + ErrorMessage(rc) + " (" + pattern + ")");
    }
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
    match.position = ov[0];
    match.value.assign(subject.data() + ov[0], ov[1] - ov[0]);
    match.groups.assign(groups, std::string());
    for (uint32_t g = 1; g <= groups && g < static_cast<uint32_t>(rc); ++g) {
      if (ov[2 * g] == PCRE2_UNSET) continue;
      match.groups[g - 1].assign(subject.data() + ov[2 * g], ov[2 * g + 1] - ov[2 * g]);
    }
    return true;
  }

  // Calls fn(match) for each match from the start of subject, at most `limit` times. After an
  // empty match the search goes on one character further, so it always ends.
  template <class Fn>
  void ForEach(std::string_view subject, size_t limit, Fn&& fn) const {
    size_t start = 0, count = 0;
    RegexMatch m;
    while (count < limit && start <= subject.size() && Match(subject, start, m)) {
      ++count;
      const size_t end = m.position + m.value.size();
      fn(m);
      if (m.value.empty()) {
        if (end >= subject.size()) break;
        start = end + CharLength(subject, end);
      } else {
        start = end;
      }
    }
  }

  std::string ReplaceMatches(std::string_view subject, std::string_view replacement,
                             size_t limit) const {
    std::string out;
    size_t copied = 0;
    ForEach(subject, limit, [&](const RegexMatch& m) {
      out.append(subject.data() + copied, m.position - copied);
      out += Regex::Expand(replacement, m);
      copied = m.position + m.value.size();
    });
    out.append(subject.data() + copied, subject.size() - copied);
    return out;
  }
};

Regex::Regex(std::string_view pattern) : Regex(pattern, Options{}) {}

Regex::Regex(std::string_view pattern, Options options)
    : impl_(std::make_unique<Impl>()), options_(options) {
  impl_->pattern.assign(pattern);
  // ECMAScript behaviour: "$" only at the very end, \uXXXX escapes, "[]" and "[^]" allowed,
  // a back-reference to a group that did not take part matches the empty string.
  uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_BSUX |
                   PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF;
  if (options.ignoreCase) flags |= PCRE2_CASELESS;
  if (options.multiline) flags |= PCRE2_MULTILINE;
  if (options.dotAll) flags |= PCRE2_DOTALL;
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags,
                              &errorCode, &errorOffset, nullptr);
  if (!impl_->code) {
    Raise(ErrNo::InvalidArgument, kSource,
          "正则表达式错误: " + ErrorMessage(errorCode) + " (位置 " + std::to_string(errorOffset) +
              "): " + std::string(pattern));
  }
  pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter on failure
  pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &impl_->groups);
}

Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

bool Regex::Test(std::string_view subject) const {
  RegexMatch m;
  return impl_->Match(subject, 0, m);
}

bool Regex::FindFirst(std::string_view subject, RegexMatch& match, size_t start) const {
  return impl_->Match(subject, start, match);
}

std::vector<RegexMatch> Regex::FindAll(std::string_view subject) const {
  std::vector<RegexMatch> all;
  impl_->ForEach(subject, SIZE_MAX, [&](const RegexMatch& m) { all.push_back(m); });
  return all;
}

std::string Regex::Expand(std::string_view replacement, const RegexMatch& match) {
  std::string out;
  out.reserve(replacement.size());
  const size_t groups = match.groups.size();
  for (size_t i = 0; i < replacement.size(); ++i) {
    const char c = replacement[i];
    if (c != '$' || i + 1 >= replacement.size()) {
      out += c;
      continue;
    }
    const char next = replacement[i + 1];
    if (next == '$') {
      out += '$';
      ++i;
    } else if (next == '&') {
      out += match.value;
      ++i;
    } else if (next >= '0' && next <= '9') {
      // Two digits when they name a group, else one digit when it does; else literal.
      const size_t one = static_cast<size_t>(next - '0');
      size_t two = SIZE_MAX;
      if (i + 2 < replacement.size() && replacement[i + 2] >= '0' && replacement[i + 2] <= '9')
        two = one * 10 + static_cast<size_t>(replacement[i + 2] - '0');
      if (two != SIZE_MAX && two >= 1 && two <= groups) {
        out += match.groups[two - 1];
        i += 2;
      } else if (one >= 1 && one <= groups) {
        out += match.groups[one - 1];
        i += 1;
      } else {
        out += c;
      }
    } else {
      out += c;
    }
  }
  return out;
}

std::string Regex::Replace(std::string_view subject, std::string_view replacement) const {
  return impl_->ReplaceMatches(subject, replacement, options_.global ? SIZE_MAX : 1);
}

std::string Regex::ReplaceAll(std::string_view subject, std::string_view replacement) const {
  return impl_->ReplaceMatches(subject, replacement, SIZE_MAX);
}

std::string Regex::Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    switch (c) {
      case '\\':
      case '^':
      case '$':
      case '.':
      case '|':
      case '?':
      case '*':
      case '+':
      case '(':
      case ')':
      case '[':
      case ']':
      case '{':
      case '}':
      case '/':
      case '-':
        out += '\\';
        break;
      default:
        break;
    }
    out += c;
  }
  return out;
}

}  // namespace tavro
