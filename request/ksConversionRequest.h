// One conversion as a value: everything a front end can ask of it (the command line's
// options, the window's choices, the settings dialog's edits, one file of a batch), the
// checks of it as a whole, and the steps that perform it on a document, in their order.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/ksConsts.h"
#include "content/ksPDFFont.h"
#include "crypt/ksPDFCrypt.h"
#include "document/ksCstPDFDoc.h"

// One --add-content group: operators from a file put on pages.
struct TksContentOption {
  std::string file;
  std::string pages;        // a page range; "" for every page
  bool underlay = false;    // beneath the page's content instead of above it
  double opacity = 100;     // percent
  double offsetX = 0, offsetY = 0;  // in the request's unit
};

// One --stamp group: text stamped onto pages.
struct TksStampOption {
  std::string text;  // UTF-8; "\n" is a line feed
  std::string pages;
  std::string font = "Arial";
  double size = 12;
  bool bold = false, italic = false, underline = false, strikeout = false;
  TksColor color, outlineColor;
  int renderMode = 0;
  int angle = 0;
  int opacity = 100;
  int halign = 0, valign = 0;  // left/top, centre/middle, right/bottom, x/y
  double x = 0, y = 0;         // in the request's unit, from the left and top
  bool underlay = false, vertical = false;
  int encoding = 0;  // winansi, macroman, macexpert, standard, pdfdoc
  int embed = 0;     // none, full, subset
  int charset = -1;  // -1: chosen from the text
  bool embedGiven = false;  // --embed was given (a PDF/A source embeds subsets unless told)
  int watermark = -1;       // as a watermark: 0 viewed and printed, 1 viewed, 2 printed; -1 not
  std::vector<std::pair<std::string, std::string>> vars;
};

// One --stamp-image group: a picture stamped onto pages.
struct TksImageStampOption {
  std::string file;
  TksStampOption place;          // pages, alignment, x, y, angle, opacity, underlay
  double width = 0, height = 0;  // in the request's unit; 0: the picture's own size
};

// One --overlay or --underlay group: pages of another PDF drawn on the pages.
struct TksOverlayOption {
  std::string file;
  bool underlay = false;
  std::string to, from, repeat;  // page ranges; to and from "" for every page
  bool fromNone = false;         // "--from=" given empty: only the repeated pages
  std::optional<std::string> password;  // UTF-8, for an encrypted overlay
  int fit = 1;                   // none, contain, cover, stretch
  int halign = 1, valign = 1;    // as a stamp's; centred unless given
  double x = 0, y = 0, margin = 0;  // in the request's unit
  int watermark = -1;               // as TksStampOption's
};

// One --formatted-text group: text with tags drawn as runs on one line.
struct TksFormattedTextOption {
  std::string markup;  // UTF-8
  std::string pages;
  double x = 0, y = 0;  // in the request's unit, from the left and top
};

// What a save sends by e-mail after it is written.
struct TksEMailOption {
  std::string host, userID, password, from, subject, body;
  std::string to, cc, bcc;  // address lists as typed
};

// The document's settings, as the settings dialog edits them: information texts (UTF-8;
// only those given are written), opening view, presentation transition, viewer
// preferences set and cleared, opening and mailing after the save, encryption.
struct TksDocumentSettingsOption {
  std::optional<std::string> title, subject, author, keywords, creator;
  std::optional<TksPageLayout> pageLayout;  // none keeps the document's
  std::optional<TksPageMode> pageMode;
  int transitionEffect = -1;  // 0..16; -1 for none asked
  std::optional<double> transitionDuration;  // seconds (default 1)
  std::optional<std::string> transitionPages;  // default every page
  unsigned setPreferences = 0, clearPreferences = 0;  // bits: 1 << position in kViewerPreferenceNames
  std::optional<bool> openAfterSave;
  std::optional<bool> emailAfterSave;  // none keeps the document's choice
  TksEMailOption email;                // what is sent when emailAfterSave is set
  // Encryption: a level, or none to keep the document's; passwords in UTF-8 as given
  // (each kept as it is when not given; an empty owner password keeps the previous one);
  // permission bits (TksUserPermissions).
  std::optional<TksPDFEncryptionLevel> encrypt;
  bool decrypt = false;
  std::optional<std::string> userPassword, ownerPassword;
  std::optional<uint8_t> allow;
  bool Any() const {
    return title || subject || author || keywords || creator || pageLayout || pageMode || setPreferences ||
           clearPreferences || openAfterSave || emailAfterSave || encrypt || decrypt || userPassword ||
           ownerPassword || allow;
  }
};

enum TksStreamCompression : uint8_t { scKeep = 0, scFlate, scRunLength };

// A problem of a request as a whole, with the option it concerns.
struct TksRequestProblem {
  std::string option;
  std::string text;
};

// What a run tells while it goes; any may be empty.
struct TksRunHooks {
  std::function<void(const std::string&)> warning;  // each text once
  std::function<void(const std::string&)> status;
  std::function<void(int)> progress;  // percentages, changes only
};

struct TksConversionResult {
  int exitStatus = 2;                 // 0 success, 3 success with warnings, 2 failure
  std::vector<std::string> warnings;  // each text once, in the order they came
  std::vector<std::string> errors;    // why it failed, in order
  uint64_t outputSize = 0;            // bytes written
  double seconds = 0;                 // from the start of the load to the end of the save
};

struct TksConversionRequest {
  std::string input, output;
  std::optional<std::string> password;  // UTF-8 (or the terminal's code page)
  std::optional<TksPDFVersion> version;  // none keeps the version the input declares
  TksStreamCompression compress = scKeep;
  int compressionLevel = 2;  // 0..3
  bool progress = false;
  bool quiet = false;
  bool strictVersion = false;  // features the version does not know refuse the conversion
  bool verify = true;          // read the output back before it replaces anything
  int32_t threads = 0;         // compression threads of a save (0: one per core)
  TksObjectStreamMode objectStreams = osDisable;
  bool dedup = false;            // identical objects written once
  bool deterministicID = false;  // the /ID from a digest of what is written
  // Page operations.
  TksMeasurementUnit unit = muPoints;
  bool pageInfo = false;      // a line per page after the other information lines
  std::string pageInfoPages;  // its range; "" for every page
  std::vector<TksContentOption> contents;
  std::vector<TksStampOption> stamps;
  std::vector<TksImageStampOption> imageStamps;
  std::vector<TksFormattedTextOption> formattedTexts;
  std::vector<TksOverlayOption> overlays;
  bool allowPdfaBreak = false;  // change a source that claims PDF/A even where that breaks the claim
  TksDocumentSettingsOption settings;  // with the presentation transition

  // Whether it changes the pages or the document's settings (a report on a file does not).
  bool ChangesDocument() const;
  // Every problem of the request as a whole, in a fixed order; the file names last
  // (options "INPUT" and "OUTPUT").
  std::vector<TksRequestProblem> Validate() const;

  // Loads the input into document (a TksPDFDocument when formatted text is asked for) and
  // converts it. Engine failures end up in the result; running out of memory passes.
  TksConversionResult Run(TksCustomPDFDocument& document, const TksRunHooks& hooks = {}) const;
  // The steps after the load, on a document loaded already, in their order: version,
  // settings, page operations, compression, what the version does not know, the save.
  // Warnings go to the document's OnWarning; engine failures pass. Gives 2 with errors when
  // the version refuses, else 0.
  TksConversionResult Convert(TksCustomPDFDocument& document) const;

  // Offers the password (when one is given) once to the document's loads.
  void InstallPasswordHandler(TksCustomPDFDocument& document) const;
  // Why a loaded document is not open (encrypted without a working password, or not read);
  // none when it is open.
  std::optional<std::string> NotOpened(const TksCustomPDFDocument& document) const;
};

// The names front ends give the values, in their order (the position is the value).
inline constexpr const char* kPageLayoutNames[] = {"none", "single-page", "one-column", "two-column-left",
                                                   "two-column-right"};
inline constexpr const char* kPageModeNames[] = {"none", "use-outlines", "use-thumbs", "full-screen",
                                                 "use-attachments"};
inline constexpr const char* kViewerPreferenceNames[] = {"hide-toolbar",  "hide-menubar",  "hide-window-ui",
                                                         "fit-window",    "center-window", "display-doc-title"};
inline constexpr const char* kEncryptionLevelNames[] = {"40", "128", "aes128", "aes256"};
inline constexpr const char* kUnitNames[] = {"pixels", "points", "inches", "mm", "twips"};
inline constexpr const char* kTransitionNames[] = {"none",
                                                   "split-horizontal-inward",
                                                   "split-horizontal-outward",
                                                   "split-vertical-inward",
                                                   "split-vertical-outward",
                                                   "blinds-horizontal",
                                                   "blinds-vertical",
                                                   "box-inward",
                                                   "box-outward",
                                                   "wipe-left-to-right",
                                                   "wipe-bottom-to-top",
                                                   "wipe-right-to-left",
                                                   "wipe-top-to-bottom",
                                                   "dissolve",
                                                   "glitter-left-to-right",
                                                   "glitter-top-to-bottom",
                                                   "glitter-top-left-to-bottom-right"};

// The user permissions: each one's name, in the order of TksUserPermissionsType, and the
// order the settings dialog lists them in.
inline constexpr const char* kPermissionNames[] = {"copy",      "modify",        "print",
                                                   "annotation", "form-fill",    "accessibility",
                                                   "document-assembly", "high-resolution-printing"};
inline constexpr TksUserPermissionsType kPermissionListOrder[] = {
    AllowPrint, AllowModify, AllowCopy, AllowAnnotation, AllowFormFill, AllowAccessibility, AllowDocAssembly,
    AllowHighResPrint};

// The names of a table joined by ", ".
template <size_t N>
std::string JoinNames(const char* const (&names)[N]) {
  std::string text;
  for (const char* name : names) text += (text.empty() ? "" : ", ") + std::string(name);
  return text;
}

// A password as the bytes the level keys on: the UTF-8 text itself for AES-256, its
// Windows-1252 bytes for the others; none when a character has no byte there (it would
// silently become "?", locking the file with a password nobody typed) or the text is not
// UTF-8.
std::optional<std::string> PasswordBytes(const std::string& utf8, TksPDFEncryptionLevel level);
// A password's bytes as text, the other way round.
std::u16string PasswordText(const std::string& bytes, TksPDFEncryptionLevel level);

// Up to four decimals, without trailing zeros: 612, 4.1667, -0.5.
std::string ShortDecimals(double value);

// How far any position, offset or size of the page operations may reach either way: the
// largest page there is, 200 inches.
inline constexpr double kMaxReachPoints = 14400;

// Writes the document settings into a loaded document, in the dialog's order: encryption,
// information, opening after the save, the transition, view, preferences, e-mail after
// the save. Settings opened with the user password are locked: changing them fails with
// the engine's message before anything is written.
void ApplyDocumentSettings(TksCustomPDFDocument& document, const TksDocumentSettingsOption& settings);
// The page operations of a request: content, overlays, pictures, stamps and formatted
// text, in that order; engine errors pass. pdfaLevel is the PDF/A level the document
// claims and must keep ("" none, or when the request allows breaking it).
void ApplyPageOptions(TksCustomPDFDocument& document, const TksConversionRequest& request,
                      const std::string& pdfaLevel = "");
// The PDF/A level the document claims ("1b"; "" none), and why the request would break
// it ("" when it would not). A source that claims PDF/A gets its stamps' fonts embedded
// as subsets unless the request says otherwise.
std::string PdfaBreak(const std::string& level, TksConversionRequest& request);
// The compression of a request's save (none when it keeps the source's).
void ApplyCompression(TksCustomPDFDocument& document, const TksConversionRequest& request);
