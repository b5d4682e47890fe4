// pagewright-convert: the engine without a display.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <new>
#include <string>

#include <optional>

#include "base/ksConsts.h"
#include "base/ksExceptions.h"
#include "commands.h"
#include "content/ksNumberText.h"

namespace {

// The help text, printed on stdout by --help and on stderr after every usage error; its
// exit-status line matches the codes the commands return.
const char* kUsage =
    "Usage:\n"
    "  pagewright-convert [options] INPUT OUTPUT   rewrite INPUT as OUTPUT\n"
    "  pagewright-convert --info [--password=PW] [--pdf-version=V] [--page-info[=RANGE]] [--unit=U] FILE\n"
    "                                             show what FILE holds, one 'key: value' a line\n"
    "\n"
    "Options:\n"
    "  --pdf-version=V          1.0 ... 1.7 or 2.0 (default: the version INPUT declares)\n"
    "  --compress=flate|runlength  re-compress stream data on save\n"
    "  --compression-level=0..3    none, fastest, default, maximum (default 2)\n"
    "  --threads=N              threads that compress streams (default: one per core;\n"
    "                           the output is the same for any N)\n"
    "  --password=PW            user or owner password of an encrypted INPUT\n"
    "  --progress               show status and percentage on stderr\n"
    "  --quiet                  no warnings on stderr\n"
    "  --strict-version         refuse (exit 2, no output) when INPUT holds features the\n"
    "                           chosen version does not know; with --info --pdf-version=V\n"
    "                           those features are listed instead\n"
    "  --no-verify              do not read the output back before it replaces OUTPUT\n"
    "  --object-streams=disable|preserve|generate\n"
    "                           objects other than streams each on their own (default),\n"
    "                           grouped as INPUT grouped them, or packed into new object\n"
    "                           streams with a cross-reference stream (PDF 1.5 or later)\n"
    "  --dedup                  write identical streams and objects once\n"
    "  --deterministic-id       the /ID from a digest of the output, so the same INPUT and\n"
    "                           options give the same file (not with encryption)\n"
    "  --allow-pdfa-break       change a file that claims PDF/A even where the change\n"
    "                           breaks the claim (refused with the reason otherwise)\n"
    "  --help                   this text\n"
    "\n"
    "Pages (RANGE: \"1,3,5-12\", \"-3\", \"4-\", \"r2-z\" (z the last page, rN the Nth from\n"
    "the end), \"1-z:even\" (:odd/:even: every other page listed); all pages when not given):\n"
    "  --transition=EFFECT      presentation transition: a name or 0-16 (none, dissolve,\n"
    "                           wipe-left-to-right, ...; see README)\n"
    "  --transition-duration=SECONDS   how long it lasts (default 1)\n"
    "  --transition-pages=RANGE the pages that get it\n"
    "  --add-content=FILE [--pages=RANGE] [--underlay] [--opacity=PCT] [--offset=X,Y] --\n"
    "                           draw FILE's content operators on the pages: on top, or\n"
    "                           beneath with --underlay; PCT 0-100 (default 100); moved\n"
    "                           by X,Y in the unit. May be given more than once\n"
    "  --stamp=TEXT [--pages=RANGE] [--font=FACE] [--size=PT] [--style=bold,italic,\n"
    "          underline,strikeout] [--color=#RRGGBB|NAME] [--outline-color=...]\n"
    "          [--render-mode=0..7] [--angle=DEG] [--opacity=0..100]\n"
    "          [--halign=left|center|right|x] [--valign=top|middle|bottom|y] [--x=N]\n"
    "          [--y=N] [--underlay] [--vertical] [--encoding=winansi|macroman|standard]\n"
    "          [--embed=none|full|subset] [--charset=auto|NAME] [--var=NAME=VALUE]... --\n"
    "                           draw TEXT on the pages (default Arial 12 pt, top left, on\n"
    "                           top); placeholders <%PageNo%>, <%TotPage%>, <%ShortDate%>,\n"
    "                           <%LongDate%>, <%ShortTime%>, <%LongTime%>, <%Title%>,\n"
    "                           <%Author%>, <%Subject%>, <%Creator%>, <%NAME%> from --var;\n"
    "                           \\n in TEXT starts a new line. May be given more than once\n"
    "  --stamp-image=FILE [--pages=RANGE] [--halign=...] [--valign=...] [--x=N] [--y=N]\n"
    "          [--width=N] [--height=N] [--angle=DEG] [--opacity=0..100] [--underlay] --\n"
    "                           draw a picture (PNG, JPEG, BMP, GIF, TIFF, ICO, SVG) on the\n"
    "                           pages, at its pixels at 96 per inch unless sized in the unit\n"
    "  --overlay=FILE [--to=RANGE] [--from=RANGE] [--repeat=RANGE] [--password=PW]\n"
    "          [--fit=none|contain|cover|stretch] [--halign=...] [--valign=...] [--x=N]\n"
    "          [--y=N] [--margin=N] [--as-watermark[=view|print|both]] --\n"
    "                           draw pages of FILE over the pages: page k of --to gets\n"
    "                           page k of --from (all), then --repeat's in turn; fitted\n"
    "                           to each page as shown (default contain, centred)\n"
    "  --underlay=FILE ... --   the same beneath the pages' content\n"
    "  --formatted-text=MARKUP [--pages=RANGE] [--x=N] [--y=N] --\n"
    "                           draw text with <B>, <I>, <U>, <StrikeOut> and <FONT SIZE=\n"
    "                           COLOR= FACE= CHARSET=> tags as runs on one line from x, y\n"
    "                           (the unit; from the left and top)\n"
    "  --page-info[=RANGE]      with --info: 'page N: width W height H box X1 Y1 X2 Y2\n"
    "                           rotate R' for each page\n"
    "  --unit=U                 pixels (96 per inch), points (default), inches, mm, twips:\n"
    "                           the unit of --page-info, --offset, --x, --y\n"
    "\n"
    "Document settings (as the settings dialog sets them):\n"
    "  --title=TEXT --subject=TEXT --author=TEXT --keywords=TEXT --creator=TEXT\n"
    "                           document information (UTF-8); only those given change\n"
    "  --page-layout=L          none, single-page, one-column, two-column-left,\n"
    "                           two-column-right (or 0-4)\n"
    "  --page-mode=M            none, use-outlines, use-thumbs, full-screen,\n"
    "                           use-attachments (or 0-4)\n"
    "  --viewer-prefs=LIST      set viewer preferences: hide-toolbar, hide-menubar,\n"
    "                           hide-window-ui, fit-window, center-window, display-doc-title\n"
    "  --clear-viewer-prefs=LIST  clear them\n"
    "  --open-after-save        open OUTPUT with xdg-open once it is written\n"
    "  --encrypt=40|128|aes128|aes256 [--user-password=PW] [--owner-password=PW]\n"
    "          [--allow=LIST|all|none]\n"
    "                           write OUTPUT encrypted with RC4 at 40 or 128 bits or with\n"
    "                           AES (passwords in UTF-8; only characters of Windows-1252\n"
    "                           but with aes256); LIST of print, modify, copy,\n"
    "                           annotation, form-fill, accessibility, document-assembly,\n"
    "                           high-resolution-printing\n"
    "  --decrypt                write OUTPUT unencrypted (needs the owner password)\n"
    "\n"
    "\n"
    "Many files (--batch):\n"
    "  pagewright-convert --batch [--jobs=N] [--list=FILE] [--report=FILE] [--timeout=SECONDS]\n"
    "      [--memory-limit=MIB] [--converter=PROGRAM] [options] INPUT... -o OUTDIR\n"
    "                           converts every INPUT file, every *.pdf under an INPUT\n"
    "                           folder and every file named in a list (a name a line) with\n"
    "                           the same options into OUTDIR, keeping relative paths; N at\n"
    "                           once (default: the number of cores), each in a process of\n"
    "                           its own, stopped after SECONDS (default 600) or past MIB\n"
    "                           beyond the input's size (default 2048). A JSON line per\n"
    "                           file goes to FILE (default OUTDIR/pagewright-batch.jsonl);\n"
    "                           run again, it converts only what is not done yet\n"
    "      --plan               convert nothing: a JSON line per file of what a run would\n"
    "                           do (state, output, the converter's arguments)\n"
    "\n"
    "Exit status: 0 success, 3 success with warnings, 2 failure, 1 wrong usage.\n";

// The message, then a blank line, then the whole usage text go to stderr; 1 is the "wrong usage"
// status the usage text lists.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "pagewright-convert: %s\n\n%s", message.c_str(), kUsage);
  return 1;
}

// One option of an --add-content group, as ParseStampOption.
std::optional<std::string> ParseContentOption(TksContentOption& content, const char* a) {
  // StartsWith sets rest only when the prefix matches, so each branch reads the value that follows
  // its own prefix.
  const char* rest = nullptr;
  if (StartsWith(a, "--pages=", &rest)) {
    content.pages = rest;
  } else if (std::strcmp(a, "--underlay") == 0) {
    content.underlay = true;
  } else if (StartsWith(a, "--opacity=", &rest)) {
    // NumberOption already refuses "nan", "inf" and overflow, so only the range is left to check:
    // "50.5" is taken, "150" and "-1" are refused.
    std::optional<double> v = NumberOption(rest);
    if (!v || *v < 0 || *v > 100) return std::string("--opacity must be a number of percent, 0..100, not '") + rest + "'";
    content.opacity = *v;
  } else if (StartsWith(a, "--offset=", &rest)) {
    // The value is split at its first comma: "10,-5" gives x 10 and y -5; without a comma both
    // stay none and the value is refused.
    const char* comma = std::strchr(rest, ',');
    // std::string(rest, comma) copies only the characters before the comma, so NumberOption sees x
    // alone.
    std::optional<double> x = comma ? NumberOption(std::string(rest, comma).c_str()) : std::nullopt;
    std::optional<double> y = comma ? NumberOption(comma + 1) : std::nullopt;
    if (!x || !y) return std::string("--offset must be X,Y (two numbers), not '") + rest + "'";
    content.offsetX = *x;
    content.offsetY = *y;
  } else {
    // None tells ParseRequest the argument is not an option of this group, so it can report it as
    // such rather than as a bad value.
    return std::nullopt;
  }
  // An empty string means the option was taken; ParseRequest tells it apart from none and from an
  // error text.
  return std::string();
}

// Gives "" when the unit is known and set on the request, else the message, so it fits the group
// parsers' "" and error texts.
std::string ReadUnit(const char* text, TksConversionRequest& request) {
  const int unit = UnitFromText(text);
  // UnitFromText gives -1 for any name it does not know.
  if (unit < 0) return std::string("unknown unit '") + text + "' (pixels, points, inches, mm, twips)";
  request.unit = static_cast<TksMeasurementUnit>(unit);
  return std::string();
}

// Reads the arguments into request, and info for --info; gives -1 when they ask for a
// command, else the exit code (a usage error's message or the help shown).
int ParseRequest(int argc, char** argv, TksConversionRequest& options, bool& info) {
  // Both flags are reset here, so a caller can pass a request it reuses.
  info = false;
  // At most two file names are kept: INPUT, and OUTPUT for a conversion.
  std::string positional[2];
  int positionals = 0;
  // The option group being read (--add-content, --stamp, --stamp-image, --formatted-text):
  // its options follow it up to "--". Its parser gives none for an argument that is not
  // one of them, "" when taken, else what is wrong.
  struct TksOpenGroup {
    std::string name;    // for "is not an option of NAME"
    std::string ending;  // for "the options of ENDING end with --"
    std::function<std::optional<std::string>(const char*)> parse;
  };
  // While a group is open, every argument up to "--" goes to its parser and none is read as a
  // top-level option.
  std::optional<TksOpenGroup> group;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const char* rest = nullptr;
    if (group) {
      // The "--" closes the group and is consumed, so it never becomes a file name.
      if (std::strcmp(a, "--") == 0) {
        group.reset();
        continue;
      }
      std::optional<std::string> error = group->parse(a);
      if (!error) {
        // An argument that is not an option (a file name, say) suggests the closing "--" was left
        // out, so that is what is reported.
        if (a[0] != '-' || a[1] != '-') return UsageError("the options of " + group->ending + " end with --");
        return UsageError(std::string("'") + a + "' is not an option of " + group->name + "; end its options with --");
      }
      if (!error->empty()) return UsageError(*error);
      continue;
    }
    // Help stops the parse at once with status 0, whatever follows; only an error in an earlier
    // argument comes first.
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (std::strcmp(a, "--info") == 0) {
      info = true;
    } else if (StartsWith(a, "--pdf-version=", &rest)) {
      options.version = PDFVersionFromText(rest);
      if (!options.version) return UsageError(std::string("unknown PDF version '") + rest + "'");
    } else if (StartsWith(a, "--compress=", &rest)) {
      if (std::strcmp(rest, "flate") == 0)
        options.compress = scFlate;
      else if (std::strcmp(rest, "runlength") == 0)
        options.compress = scRunLength;
      else
        return UsageError(std::string("unknown compression '") + rest + "'");
    } else if (StartsWith(a, "--compression-level=", &rest)) {
      // Exactly one digit from 0 to 3: "", "03" and "4" are refused.
      if (std::strlen(rest) != 1 || rest[0] < '0' || rest[0] > '3')
        return UsageError(std::string("compression level must be 0..3, not '") + rest + "'");
      options.compressionLevel = rest[0] - '0';
    } else if (StartsWith(a, "--password=", &rest)) {
      options.password = rest;
    } else if (std::strcmp(a, "--progress") == 0) {
      options.progress = true;
    } else if (std::strcmp(a, "--quiet") == 0) {
      options.quiet = true;
    } else if (std::strcmp(a, "--strict-version") == 0) {
      options.strictVersion = true;
    } else if (std::strcmp(a, "--allow-pdfa-break") == 0) {
      options.allowPdfaBreak = true;
    } else if (std::strcmp(a, "--no-verify") == 0) {
      options.verify = false;
    } else if (StartsWith(a, "--object-streams=", &rest)) {
      constexpr const char* kModes[] = {"disable", "preserve", "generate"};
      // The position of the matching name becomes the mode, so "preserve" gives 1 and "generate"
      // gives 2.
      const auto mode = std::find_if(std::begin(kModes), std::end(kModes), [&](const char* m) { return std::strcmp(rest, m) == 0; });
      if (mode == std::end(kModes))
        return UsageError(std::string("--object-streams takes disable, preserve or generate, not '") + rest + "'");
      options.objectStreams = static_cast<TksObjectStreamMode>(mode - std::begin(kModes));
    } else if (std::strcmp(a, "--dedup") == 0) {
      options.dedup = true;
    } else if (std::strcmp(a, "--deterministic-id") == 0) {
      options.deterministicID = true;
    } else if (StartsWith(a, "--threads=", &rest)) {
      char* end = nullptr;
      const long n = std::strtol(rest, &end, 10);
      // An empty value, trailing characters ("4x") and anything outside 1 to 64 are refused; the
      // strtol result is only used after these checks.
      if (!*rest || *end || n < 1 || n > 64) return UsageError("--threads takes a number of 1 to 64");
      options.threads = static_cast<int32_t>(n);
    } else if (std::strcmp(a, "--page-info") == 0 || StartsWith(a, "--page-info=", &rest)) {
      options.pageInfo = true;
      // For a bare --page-info the StartsWith is never evaluated and rest stays null, so the range
      // is empty, which RunInfo reads as all pages.
      options.pageInfoPages = rest ? rest : "";
    } else if (StartsWith(a, "--unit=", &rest)) {
      if (std::string error = ReadUnit(rest, options); !error.empty()) return UsageError(error);
    } else if (StartsWith(a, "--transition=", &rest)) {
      // An unknown name gives -1, which is also the value the --info check below reads as "no
      // transition given".
      options.settings.transitionEffect = TransitionFromText(rest);
      if (options.settings.transitionEffect < 0)
        return UsageError(std::string("unknown transition '") + rest + "' (0-16 or " + TransitionNames() + ")");
    } else if (StartsWith(a, "--transition-duration=", &rest)) {
      std::optional<double> v = NumberOption(rest);
      if (!v) return UsageError(std::string("transition duration must be a number of seconds, not '") + rest + "'");
      options.settings.transitionDuration = *v;
    } else if (StartsWith(a, "--transition-pages=", &rest)) {
      options.settings.transitionPages = rest;
    } else if (StartsWith(a, "--add-content=", &rest)) {
      if (!*rest) return UsageError("--add-content needs a file name");
      // The group's parser keeps a reference to this new element; it stays valid because the group
      // must end with "--" before any further option can add to the same vector.
      options.contents.emplace_back();
      TksContentOption& content = options.contents.back();
      content.file = rest;
      // The ending keeps the file name so an unclosed group is named exactly, as in "the options
      // of --add-content=a.txt end with --".
      group = TksOpenGroup{"--add-content", std::string("--add-content=") + rest,
                           [&content](const char* arg) { return ParseContentOption(content, arg); }};
    } else if (StartsWith(a, "--formatted-text=", &rest)) {
      if (!*rest) return UsageError("--formatted-text needs a text");
      options.formattedTexts.emplace_back();
      TksFormattedTextOption& text = options.formattedTexts.back();
      text.markup = rest;
      // This parser also captures the whole request, since a --unit inside the group sets the
      // request's unit rather than the text's.
      group = TksOpenGroup{"--formatted-text", "--formatted-text", [&text, &options](const char* arg) {
                             // The unit is the document's; it may be given here, where x and y are.
                             const char* unit = nullptr;
                             // The unit's "" or error is wrapped so it counts as taken or wrong;
                             // it never reaches ParseFormattedTextOption.
                             if (StartsWith(arg, "--unit=", &unit)) return std::optional<std::string>(ReadUnit(unit, options));
                             return ParseFormattedTextOption(text, arg);
                           }};
    } else if (StartsWith(a, "--stamp-image=", &rest)) {
      if (!*rest) return UsageError("--stamp-image needs a picture file");
      options.imageStamps.emplace_back();
      TksImageStampOption& picture = options.imageStamps.back();
      picture.file = rest;
      group = TksOpenGroup{"--stamp-image", "--stamp-image",
                           [&picture](const char* arg) { return ParseStampImageOption(picture, arg); }};
    } else if (StartsWith(a, "--overlay=", &rest) || StartsWith(a, "--underlay=", &rest)) {
      // After the leading "--" the third character is 'u' only for "--underlay=", which tells the
      // two prefixes apart.
      const bool under = a[2] == 'u';
      const std::string name = under ? "--underlay" : "--overlay";
      if (!*rest) return UsageError(name + " needs a PDF file");
      options.overlays.emplace_back();
      TksOverlayOption& overlay = options.overlays.back();
      overlay.file = rest;
      overlay.underlay = under;
      group = TksOpenGroup{name, name, [&overlay](const char* arg) { return ParseOverlayOption(overlay, arg); }};
    } else if (StartsWith(a, "--stamp=", &rest)) {
      if (!*rest) return UsageError("--stamp needs a text");
      options.stamps.emplace_back();
      TksStampOption& stamp = options.stamps.back();
      stamp.text = rest;
      group = TksOpenGroup{"--stamp", "--stamp", [&stamp](const char* arg) { return ParseStampOption(stamp, arg); }};
    } else if (std::optional<std::string> error = ParseDocumentSettingsOption(options.settings, a)) {
      if (!error->empty()) return UsageError(*error);
    } else if (StartsWith(a, "--pages=", &rest) || std::strcmp(a, "--underlay") == 0 ||
               StartsWith(a, "--opacity=", &rest) || StartsWith(a, "--offset=", &rest)) {
      // These options only mean something inside a group, so outside one they are reported as
      // misplaced instead of unknown.
      return UsageError(std::string("'") + a + "' belongs to an --add-content=FILE ... -- group");
    } else if (a[0] == '-' && a[1] == '-') {
      return UsageError(std::string("unknown option '") + a + "'");
    } else {
      // A third name is refused at once; an empty argument still counts as a name and is caught
      // later for --info.
      if (positionals == 2) return UsageError("too many file names");
      positional[positionals++] = a;
    }
  }
  // The arguments ran out while a group was still open.
  if (group) return UsageError("the options of " + group->ending + " end with --");
  if (positionals >= 1) options.input = positional[0];
  if (positionals >= 2) options.output = positional[1];
  // The file names are checked last, after what the options ask for as a whole.
  const std::vector<TksRequestProblem> problems = options.Validate();
  for (const TksRequestProblem& problem : problems)
    if (problem.option != "INPUT" && problem.option != "OUTPUT") return UsageError(problem.text);
  // --page-info alone also selects --info.
  if (options.pageInfo) info = true;
  if (info) {
    // --info only reads its file, so any option that would change a document is a usage error
    // here.
    if (options.settings.transitionEffect >= 0 || !options.contents.empty() || !options.stamps.empty() ||
        !options.imageStamps.empty() || !options.formattedTexts.empty() || !options.overlays.empty())
      return UsageError("--info changes no file: --transition, --add-content and --stamp need an output");
    if (options.settings.Any()) return UsageError("--info changes no file: the document settings need an output");
    // --info takes exactly one name: none or two are refused.
    if (positionals != 1) return UsageError("--info takes one file name");
    if (positional[0].empty()) return UsageError("the file name is empty");
    return -1;
  }
  if (positionals != 2) return UsageError("give an input and an output file name");
  // Only INPUT and OUTPUT problems can be left at this point, as any other was reported above.
  if (!problems.empty()) return UsageError(problems.front().text);
  return -1;
}

// Reads the arguments and runs what they ask for.
int ParseAndRun(int argc, char** argv) {
  // A status of 0 or more is the exit code (help shown or a usage error); -1 means run the command
  // that was asked for.
  TksConversionRequest request;
  bool info = false;
  if (const int status = ParseRequest(argc, argv, request, info); status >= 0) return status;
  return info ? RunInfo(request) : RunConvert(request);
}

}  // namespace

int main(int argc, char** argv) {
  // --batch anywhere in the arguments selects batch mode before ParseRequest runs, and RunBatch
  // gets the whole argument list to read itself.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--batch") == 0) {
      // The request every file gets, read once as for one conversion of a stand-in pair;
      // each file's conversion runs a copy of it with its own names.
      TksConversionRequest request;
      return RunBatch(
          argc, argv,
          [&](const std::vector<std::string>& conversionArgs) {
            // argv[0] comes first because ParseRequest starts reading at index 1.
            std::vector<std::string> args{argv[0]};
            args.insert(args.end(), conversionArgs.begin(), conversionArgs.end());
            // ParseRequest needs two file names to accept a conversion, so two are appended; each
            // file's run sets its own input and output on a copy.
            args.insert(args.end(), {"in.pdf", "out.pdf"});
            std::vector<char*> pointers;
            // The strings in args must outlive pointers; data() gives the writable char* that argv
            // has, and the list ends with a null as argv does.
            for (std::string& a : args) pointers.push_back(a.data());
            pointers.push_back(nullptr);
            bool info = false;
            const int status = ParseRequest(static_cast<int>(args.size()), pointers.data(), request, info);
            // -1 (the request is complete) becomes 0, the "options are right" answer RunBatch
            // expects; any other status is passed on as the exit code.
            return status >= 0 ? status : 0;
          },
          [&](const std::string& input, const std::string& output) {
            // Each file's conversion works on its own copy, so setting the names never touches the
            // request the other files share.
            TksConversionRequest file = request;
            file.input = input;
            file.output = output;
            return RunConvert(file);
          });
    }
  // Only running out of memory is caught here; the batch path above returns before this try, and
  // RunInfo catches its own exceptions.
  try {
    return ParseAndRun(argc, argv);
  } catch (const std::bad_alloc&) {
    // Reported as failure, status 2, like any other failed run.
    std::fprintf(stderr, "pagewright-convert: out of memory\n");
    return 2;
  }
}
