// The document settings of a request: their checks and how they are written into a
// document, the same for the command line and the settings dialog.
#include <cmath>
#include <limits>

#include "document/ksAddressList.h"
#include "document/ksViewerPreferenceList.h"
#include "ksPlatform.h"
#include "request/ksConversionRequest.h"

static_assert(std::size(kViewerPreferenceNames) == kViewerPreferenceCount);
static_assert(std::size(kPermissionNames) == std::size(kPermissionListOrder));

std::optional<std::string> PasswordBytes(const std::string& utf8, TksPDFEncryptionLevel level) {
  const std::u16string wide = ksplatform::Utf8ToUtf16(utf8);
  if (ksplatform::Utf16ToUtf8(wide) != utf8) return std::nullopt;
  // AES-256 keys on the UTF-8 text itself; the others on Windows-1252 bytes.
  if (level == elAES256) return utf8;
  std::string ansi = ksplatform::WideToAnsi(wide);
  if (ksplatform::AnsiToWide(ansi) != wide) return std::nullopt;
  return ansi;
}

std::u16string PasswordText(const std::string& bytes, TksPDFEncryptionLevel level) {
  return level == elAES256 ? ksplatform::Utf8ToUtf16(bytes) : ksplatform::AnsiToWide(bytes);
}

// The settings' part of the request's problems.
void AddSettingsProblems(const TksDocumentSettingsOption& settings, std::vector<TksRequestProblem>& problems) {
  if (settings.transitionEffect < 0 && (settings.transitionDuration || settings.transitionPages))
    problems.push_back({"--transition", "--transition-duration and --transition-pages go with --transition=EFFECT"});
  if (settings.encrypt && settings.decrypt) problems.push_back({"--encrypt", "--encrypt and --decrypt exclude each other"});
  if (!settings.encrypt && (settings.userPassword || settings.ownerPassword || settings.allow))
    problems.push_back(
        {"--encrypt", "--user-password, --owner-password and --allow go with --encrypt=40|128|aes128|aes256"});
  if (settings.encrypt != elAES256)
    for (const auto& [name, value] : {std::pair{"--user-password", &settings.userPassword},
                                      std::pair{"--owner-password", &settings.ownerPassword}})
      if (*value && !PasswordBytes(**value, el128bit))
        problems.push_back({name, std::string(name) +
                                      " holds characters that RC4 and AES-128 encryption cannot take (only those of "
                                      "Windows-1252; aes256 takes any)"});
  const unsigned both = settings.setPreferences & settings.clearPreferences;
  for (size_t i = 0; i < std::size(kViewerPreferenceNames); ++i)
    if (both & (1u << i))
      problems.push_back({"--viewer-prefs", std::string("viewer preference '") + kViewerPreferenceNames[i] +
                                                "' is both in --viewer-prefs and --clear-viewer-prefs"});
}

void ApplyDocumentSettings(TksCustomPDFDocument& document, const TksDocumentSettingsOption& settings) {
  TksPDFEncryptionSettings& encryption = document.Encryption();
  if (settings.encrypt) {
    const TksPDFEncryptionLevel level = *settings.encrypt;
    encryption.SetEnabled(true);
    encryption.SetLevel(level);
    // What is not given stays as the document has it, as the dialog's edits show it; an
    // empty owner password keeps the previous one there too. Validation refused passwords
    // the level cannot take.
    if (settings.ownerPassword && !settings.ownerPassword->empty())
      encryption.SetOwnerPassword(PasswordBytes(*settings.ownerPassword, level).value());
    if (settings.userPassword) encryption.SetUserPassword(PasswordBytes(*settings.userPassword, level).value());
    if (settings.allow) encryption.SetUserPermissions(TksUserPermissions::FromBits(*settings.allow).Chosen());
  }
  if (settings.decrypt) encryption.SetEnabled(false);
  TksPDFInfo& info = document.Info();
  const auto wide = [](const std::string& utf8) { return ksplatform::Utf8ToUtf16(utf8); };
  if (settings.title) info.SetTitle(wide(*settings.title));
  if (settings.subject) info.SetSubject(wide(*settings.subject));
  if (settings.author) info.SetAuthor(wide(*settings.author));
  if (settings.keywords) info.SetKeywords(wide(*settings.keywords));
  if (settings.creator) info.SetCreator(wide(*settings.creator));
  if (settings.openAfterSave) document.OpenAfterSave = *settings.openAfterSave;
  if (settings.transitionEffect >= 0) {
    // The engine takes single precision; beyond its range the duration is endless, and
    // the engine says so (a plain conversion would be undefined there).
    const double d = settings.transitionDuration.value_or(1);
    const float duration = std::fabs(d) <= std::numeric_limits<float>::max()
                               ? static_cast<float>(d)
                               : std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(d > 0 ? 1 : -1));
    document.SetPageTransition(settings.transitionPages.value_or(""), static_cast<uint8_t>(settings.transitionEffect),
                               duration);
  }
  // A layout or mode the lists do not name, carried from the source, stays unless one is
  // chosen; a choice (even "none") replaces it.
  if (settings.pageLayout) {
    document.PageLayout = *settings.pageLayout;
    document.OtherPageLayout.clear();
  }
  if (settings.pageMode) {
    document.PageMode = *settings.pageMode;
    document.OtherPageMode.clear();
  }
  TksPDFViewerPreferences& preferences = document.ViewerPreferences();
  for (size_t i = 0; i < std::size(kViewerPreferenceNames); ++i) {
    if (settings.setPreferences & (1u << i)) SetViewerPreference(preferences, static_cast<int>(i), true);
    if (settings.clearPreferences & (1u << i)) SetViewerPreference(preferences, static_cast<int>(i), false);
  }
  if (settings.emailAfterSave) {
    document.EMailAfterSave = *settings.emailAfterSave;
    if (*settings.emailAfterSave) {
      const TksEMailOption& given = settings.email;
      TksEMailInfo& mail = document.EMailInfo();
      mail.Host = given.host;
      mail.UserID = given.userID;
      mail.Password = given.password;
      mail.Body.push_back(given.body);
      mail.FromAddress = given.from;
      mail.Subject = given.subject;
      mail.RecipientList = SplitAddressList(given.to);
      mail.CCList = SplitAddressList(given.cc);
      mail.BCCList = SplitAddressList(given.bcc);
    }
  }
}
