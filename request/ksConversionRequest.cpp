#include "request/ksConversionRequest.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <new>
#include <unordered_set>

#include "base/ksExceptions.h"
#include "base/ksPDFResStrs.h"
#include "content/ksNumberText.h"
#include "write/ksPdfaClaim.h"
#include "ksPlatform.h"

void AddSettingsProblems(const TksDocumentSettingsOption& settings, std::vector<TksRequestProblem>& problems);

std::string ShortDecimals(double value) {
  std::string text = FloatToStrFDot(value, 17, 4);
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text == "-0" ? "0" : text;
}

bool TksConversionRequest::ChangesDocument() const {
  return settings.transitionEffect >= 0 || !contents.empty() || !stamps.empty() || !imageStamps.empty() ||
         !formattedTexts.empty() || !overlays.empty() || settings.Any();
}

std::vector<TksRequestProblem> TksConversionRequest::Validate() const {
  std::vector<TksRequestProblem> problems;
  AddSettingsProblems(settings, problems);
  // Positions, offsets and sizes, in the request's unit.
  const auto reach = [&](const char* option, double value) {
    if (std::fabs(TksCustomPDFDocument::ToPoints(unit, value)) <= kMaxReachPoints) return;
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.10g", value);
    problems.push_back({option, std::string(option) + "=" + shown + " (" + kUnitNames[unit] +
                                    ") is beyond the page's reach: at most " + ShortDecimals(kMaxReachPoints) +
                                    " points (" + ShortDecimals(kMaxReachPoints / 72) + " inches) either way"});
  };
  for (const TksContentOption& c : contents) {
    reach("--add-content --offset X", c.offsetX);
    reach("--add-content --offset Y", c.offsetY);
  }
  for (const TksStampOption& s : stamps) {
    reach("--stamp --x", s.x);
    reach("--stamp --y", s.y);
  }
  for (const TksImageStampOption& s : imageStamps) {
    reach("--stamp-image --x", s.place.x);
    reach("--stamp-image --y", s.place.y);
    reach("--stamp-image --width", s.width);
    reach("--stamp-image --height", s.height);
  }
  for (const TksFormattedTextOption& f : formattedTexts) {
    reach("--formatted-text --x", f.x);
    reach("--formatted-text --y", f.y);
  }
  if (deterministicID && settings.encrypt >= 0)
    problems.push_back({"--deterministic-id", "--deterministic-id cannot go with --encrypt: the keys are made from an "
                                              "identifier chosen before anything is written"});
  if (objectStreams == osGenerate && version && *version < pvPDF15)
    problems.push_back({"--object-streams", std::string("--object-streams=generate needs --pdf-version=1.5 or later, not ") +
                                                PDFVersionText(*version)});
  for (const TksOverlayOption& o : overlays) {
    reach("--overlay --x", o.x);
    reach("--overlay --y", o.y);
    reach("--overlay --margin", o.margin);
  }
  // An empty name is what an unset shell variable gives: never a file meant.
  if (input.empty()) problems.push_back({"INPUT", "the input file name is empty"});
  if (output.empty()) problems.push_back({"OUTPUT", "the output file name is empty"});
  return problems;
}

void TksConversionRequest::InstallPasswordHandler(TksCustomPDFDocument& document) const {
  if (!password) return;  // the engine then tries the empty password
  // The engine takes the password as text. A terminal gives UTF-8; an argument that is
  // not UTF-8 comes from a single-byte terminal and is read as its code page.
  std::u16string text = ksplatform::Utf8ToUtf16(*password);
  if (ksplatform::Utf16ToUtf8(text) != *password) text = ksplatform::AnsiToWide(*password);
  document.OnPassword = [text](TksCustomPDFDocument*, std::u16string& given, bool& cont, int tries) {
    // One try with the given password; a second call means it did not open the file.
    given = text;
    cont = tries == 0;
  };
}

std::optional<std::string> TksConversionRequest::NotOpened(const TksCustomPDFDocument& document) const {
  if (document.IsOpened()) return std::nullopt;
  if (!document.IsEncrypted) return input + ": the file could not be read";
  return input + ": " +
         (password ? "the password given does not open this encrypted file"
                   : "the file is encrypted: a password is needed (--password=PW)");
}

void ApplyCompression(TksCustomPDFDocument& document, const TksConversionRequest& request) {
  if (request.compress != scKeep)
    document.SetCompression(request.compress == scFlate ? 0 : 1, static_cast<uint8_t>(request.compressionLevel));
}

TksConversionResult TksConversionRequest::Convert(TksCustomPDFDocument& document) const {
  TksConversionResult result;
  if (version) document.PDFVersion = *version;
  // Before the page operations, so stamped placeholders such as <%Title%> show the new text.
  ApplyDocumentSettings(document, settings);
  // A document that claims PDF/A is not broken silently: the change is refused with its
  // reason, or made to keep the claim where it can (fonts embedded).
  TksConversionRequest kept = *this;
  const std::string level = allowPdfaBreak ? std::string() : DocumentPdfaClaim(document);
  if (const std::string why = PdfaBreak(level, kept); !why.empty()) {
    result.errors.push_back(ksFormat(ksres::SPdfaBreakRefused, input.c_str(), level.c_str(), why.c_str()));
    return result;
  }
  ApplyPageOptions(document, kept, level);
  ApplyCompression(document, *this);
  // What the chosen version does not know: named, or a refusal before anything is written.
  const std::vector<TksVersionFinding> findings = document.VersionFindings(document.PDFVersion);
  if (strictVersion && !findings.empty()) {
    for (const TksVersionFinding& finding : findings)
      result.errors.push_back(TksVersionReport::Text(document.PDFVersion, finding));
    result.errors.push_back(ksFormat(ksres::SStrictVersionRefused, PDFVersionText(document.PDFVersion)));
    return result;
  }
  if (document.OnWarning)
    for (const TksVersionFinding& finding : findings)
      document.OnWarning(&document, TksVersionReport::Text(document.PDFVersion, finding));
  document.VerifySave = verify;
  document.SaveThreads = threads;
  document.ObjectStreams = objectStreams;
  document.DeduplicateObjects = dedup;
  document.DeterministicID = deterministicID;
  document.SaveToFile(output, 2);
  result.exitStatus = 0;
  return result;
}

TksConversionResult TksConversionRequest::Run(TksCustomPDFDocument& document, const TksRunHooks& hooks) const {
  const auto start = std::chrono::steady_clock::now();
  TksConversionResult result;
  std::unordered_set<std::string> seen;
  // The handlers refer to this call's state: they go when it returns, however it does.
  struct Unhook {
    TksCustomPDFDocument& document;
    ~Unhook() {
      document.OnWarning = nullptr;
      document.OnStatusMessage = nullptr;
      document.OnIOProgress = nullptr;
      document.OnPassword = nullptr;
    }
  } unhook{document};
  document.ShowSetupDialog = false;
  document.OpenAfterSave = false;
  document.OnWarning = [&](TksCustomPDFDocument*, const std::string& warning) {
    // Each text once: a damaged file can repeat the same finding many times.
    if (!seen.insert(warning).second) return;
    result.warnings.push_back(warning);
    if (hooks.warning) hooks.warning(warning);
  };
  if (hooks.status)
    document.OnStatusMessage = [&](TksCustomPDFDocument*, const std::string& message) { hooks.status(message); };
  if (hooks.progress)
    // Only changes are told, so a file of many objects does not flood the front end.
    document.OnIOProgress = [&, last = -1](TksCustomPDFDocument*, int percentage) mutable {
      if (percentage == last) return;
      last = percentage;
      hooks.progress(percentage);
    };
  InstallPasswordHandler(document);
  try {
    document.LoadFromFile(input);
    if (std::optional<std::string> why = NotOpened(document)) {
      result.errors.push_back(*why);
    } else {
      const TksConversionResult converted = Convert(document);
      result.errors = converted.errors;
      if (converted.exitStatus == 0) {
        result.exitStatus = result.warnings.empty() ? 0 : 3;
        std::error_code ec;
        const auto size = std::filesystem::file_size(output, ec);
        if (!ec) result.outputSize = size;
      }
    }
  } catch (const std::bad_alloc&) {
    throw;  // the caller knows the limit that was reached
  } catch (const std::exception& e) {
    result.errors.push_back(ksErrorText(e));
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}
