// The document settings of the command line: what the settings dialog edits, given as
// options and written into the document the way the dialog's OK writes them.
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "commands.h"
#include "ksPlatform.h"

namespace {

// A name of the list, or with numbers its position as well; -1 for anything else.
template <size_t N>
int FromList(const char* const (&names)[N], std::string_view text, bool numbers = true) {
  // Exact match only. With numbers on, "2" also selects index 2, but "02" or " 2" do not.
  for (size_t i = 0; i < N; ++i)
    if (text == names[i] || (numbers && text == std::to_string(i))) return static_cast<int>(i);
  return -1;
}

// Comma-separated names of a list as bits; what is wrong otherwise.
template <size_t N, typename Bits>
std::string ListBits(const char* const (&names)[N], std::string_view list, Bits& bits,
                     const std::function<std::string(std::string_view)>& unknown) {
  // Splits the list on commas and ORs in one bit per name, at the name's list position: names
  // {a,b,c} and "a,c" add 1|4 = 5. Positions are not accepted here. At the first unknown name the
  // message from unknown is returned, and bits already set by earlier names stay set.
  while (true) {
    const size_t comma = list.find(',');
    // An empty item, as in "a,,b", a trailing comma or an empty list, is looked up like any name
    // and is refused unless some list entry is itself empty.
    const std::string_view name = list.substr(0, comma);
    const int at = FromList(names, name, false);
    if (at < 0) return unknown(name);
    // Bits are ORed into the caller's value, so repeated options add to each other rather than
    // replacing it.
    bits = static_cast<Bits>(bits | (1u << at));
    if (comma == std::string_view::npos) return std::string();
    list.remove_prefix(comma + 1);
  }
}

// The message names the option that failed and lists every accepted preference name.
std::string PreferenceBits(const char* option, const char* list, unsigned& bits) {
  return ListBits(kViewerPreferenceNames, list, bits, [&](std::string_view name) {
    return std::string("unknown viewer preference '") + std::string(name) + "' in " + option + " (" +
           JoinNames(kViewerPreferenceNames) + ")";
  });
}

}  // namespace

// Three outcomes, as for the other option parsers: nullopt when the argument is not a settings
// option, an empty string when it was taken, or a message when it was refused.
std::optional<std::string> ParseDocumentSettingsOption(TksDocumentSettingsOption& settings, const char* arg) {
  const char* rest = nullptr;
  // Prefixes are paired with pointers to members, so one loop validates and stores all five text
  // settings.
  const struct {
    const char* prefix;
    std::optional<std::string> TksDocumentSettingsOption::*field;
  } texts[] = {{"--title=", &TksDocumentSettingsOption::title},
               {"--subject=", &TksDocumentSettingsOption::subject},
               {"--author=", &TksDocumentSettingsOption::author},
               {"--keywords=", &TksDocumentSettingsOption::keywords},
               {"--creator=", &TksDocumentSettingsOption::creator}};
  for (const auto& t : texts) {
    if (!StartsWith(arg, t.prefix, &rest)) continue;
    // Bytes that are no UTF-8 would be written as replacement characters nobody typed.
    if (ksplatform::Utf16ToUtf8(ksplatform::Utf8ToUtf16(rest)) != rest)
      return std::string(t.prefix, std::strlen(t.prefix) - 1) + " is not UTF-8 text";
    // The field is optional, so a given empty value such as "--title=" is kept apart from one
    // never given.
    settings.*t.field = rest;
    return std::string();
  }
  if (StartsWith(arg, "--page-layout=", &rest)) {
    const int layout = FromList(kPageLayoutNames, rest);
    if (layout < 0) return std::string("unknown page layout '") + rest + "' (0-4 or " + JoinNames(kPageLayoutNames) + ")";
    settings.pageLayout = static_cast<TksPageLayout>(layout);
    return std::string();
  }
  if (StartsWith(arg, "--page-mode=", &rest)) {
    const int mode = FromList(kPageModeNames, rest);
    if (mode < 0) return std::string("unknown page mode '") + rest + "' (0-4 or " + JoinNames(kPageModeNames) + ")";
    settings.pageMode = static_cast<TksPageMode>(mode);
    return std::string();
  }
  // Setting and clearing use separate bit sets, so one list never cancels the other here.
  if (StartsWith(arg, "--viewer-prefs=", &rest)) return PreferenceBits("--viewer-prefs", rest, settings.setPreferences);
  if (StartsWith(arg, "--clear-viewer-prefs=", &rest))
    return PreferenceBits("--clear-viewer-prefs", rest, settings.clearPreferences);
  if (StartsWith(arg, "--encrypt=", &rest)) {
    // Positions are refused. The matching position is used directly as the TksPDFEncryptionLevel
    // value.
    const int level = FromList(kEncryptionLevelNames, rest, false);
    if (level < 0) return std::string("--encrypt takes 40 or 128 (RC4 bits), aes128 or aes256, not '") + rest + "'";
    settings.encrypt = static_cast<TksPDFEncryptionLevel>(level);
    return std::string();
  }
  if (std::strcmp(arg, "--decrypt") == 0) {
    settings.decrypt = true;
    return std::string();
  }
  // The same prefix and member-pointer scheme as the text fields, applied to the two passwords.
  for (const auto& [prefix, field] : {std::pair{"--user-password=", &TksDocumentSettingsOption::userPassword},
                                      std::pair{"--owner-password=", &TksDocumentSettingsOption::ownerPassword}}) {
    if (!StartsWith(arg, prefix, &rest)) continue;
    // Checked against the level once all options are read: --encrypt may come later.
    if (ksplatform::Utf16ToUtf8(ksplatform::Utf8ToUtf16(rest)) != rest)
      return std::string(prefix, std::strlen(prefix) - 1) + " is not UTF-8 text";
    settings.*field = rest;
    return std::string();
  }
  if (StartsWith(arg, "--allow=", &rest)) {
    // "all" and "none" are tested before list parsing, so neither has to appear in
    // kPermissionNames.
    if (std::strcmp(rest, "all") == 0) {
      settings.allow = TksUserPermissions::All().Bits;
    } else if (std::strcmp(rest, "none") == 0) {
      settings.allow = 0;
    } else {
      // Bits start at zero, so a later --allow replaces an earlier one instead of adding to it. On
      // an error settings.allow keeps its previous value.
      uint8_t bits = 0;
      const std::string error = ListBits(kPermissionNames, rest, bits, [](std::string_view name) {
        return "unknown permission '" + std::string(name) + "' in --allow (all, none or a list of " +
               JoinNames(kPermissionNames) + ")";
      });
      if (!error.empty()) return error;
      settings.allow = bits;
    }
    return std::string();
  }
  if (std::strcmp(arg, "--open-after-save") == 0) {
    settings.openAfterSave = true;
    return std::string();
  }
  return std::nullopt;
}

