// The options of --overlay and --underlay groups, and --as-watermark of every drawing group.
#include <cstring>
#include <optional>
#include <string>

#include "commands.h"

namespace {

// Prefix compares only the first strlen(prefix) bytes. On a match it points *rest just past them,
// so "--to=5" with "--to=" gives rest "5". On a mismatch *rest is left as it was.
bool Prefix(const char* arg, const char* prefix, const char** rest) {
  const size_t n = std::strlen(prefix);
  if (std::strncmp(arg, prefix, n) != 0) return false;
  *rest = arg + n;
  return true;
}

// Returns the 0-based position of the first name equal to text, so "cover" in the --fit list gives
// 2. The comparison is exact and case-sensitive, and no match gives nullopt.
std::optional<int> Choice(const char* text, std::initializer_list<const char*> names) {
  int i = 0;
  for (const char* name : names) {
    if (std::strcmp(text, name) == 0) return i;
    ++i;
  }
  return std::nullopt;
}

}  // namespace

// Three outcomes: nullopt when the argument is none of these options, so the caller can try other
// parsers; an empty string when it was taken; a message when its value was refused.
std::optional<std::string> ParseOverlayOption(TksOverlayOption& o, const char* a) {
  const char* rest = nullptr;
  // bad reads rest, so it is only called after a Prefix match has set it, e.g. "--fit must be
  // none, contain, cover or stretch, not 'wide'".
  const auto bad = [&](const char* what) { return "--" + std::string(what) + ", not '" + rest + "'"; };
  if (Prefix(a, "--to=", &rest)) {
    o.to = rest;
  } else if (Prefix(a, "--from=", &rest)) {
    o.from = rest;
    // An empty --from= is recorded as fromNone, while from still holds the empty text.
    o.fromNone = !*rest;
  } else if (Prefix(a, "--repeat=", &rest)) {
    o.repeat = rest;
  } else if (Prefix(a, "--password=", &rest)) {
    o.password = rest;
  } else if (Prefix(a, "--fit=", &rest)) {
    auto v = Choice(rest, {"none", "contain", "cover", "stretch"});
    if (!v) return bad("fit must be none, contain, cover or stretch");
    o.fit = *v;
  } else if (Prefix(a, "--halign=", &rest)) {
    auto v = Choice(rest, {"left", "center", "right", "x"});
    if (!v) return bad("halign must be left, center, right or x");
    o.halign = *v;
  } else if (Prefix(a, "--valign=", &rest)) {
    auto v = Choice(rest, {"top", "middle", "bottom", "y"});
    if (!v) return bad("valign must be top, middle, bottom or y");
    o.valign = *v;
  } else if (Prefix(a, "--x=", &rest) || Prefix(a, "--y=", &rest)) {
    std::optional<double> v = NumberOption(rest);
    // a[2] is the letter just after "--", which tells which of the two prefixes matched.
    if (!v) return bad(a[2] == 'x' ? "x must be a number" : "y must be a number");
    (a[2] == 'x' ? o.x : o.y) = *v;
  } else if (std::optional<std::string> w = ParseWatermarkOption(o.watermark, a)) {
    return w;
  } else if (Prefix(a, "--margin=", &rest)) {
    std::optional<double> v = NumberOption(rest);
    // Negative margins get the same message as text NumberOption refuses.
    if (!v || *v < 0) return bad("margin must be a number, 0 or more");
    o.margin = *v;
  } else {
    return std::nullopt;
  }
  return std::string();
}

// Bare --as-watermark sets 0, the same as "both"; "view" gives 1 and "print" gives 2. The return
// has the same three outcomes as ParseOverlayOption.
std::optional<std::string> ParseWatermarkOption(int& usage, const char* a) {
  const char* rest = nullptr;
  if (std::strcmp(a, "--as-watermark") == 0) {
    usage = 0;
  } else if (Prefix(a, "--as-watermark=", &rest)) {
    auto v = Choice(rest, {"both", "view", "print"});
    if (!v) return "--as-watermark is view, print or both, not '" + std::string(rest) + "'";
    usage = *v;
  } else {
    return std::nullopt;
  }
  return std::string();
}
