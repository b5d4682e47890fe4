// The page operations of a request: content put on pages, pictures and text stamped on
// them, formatted text drawn on them.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "compat/ksExPDFDoc.h"
#include "base/ksExceptions.h"
#include "base/ksPDFResStrs.h"
#include "content/ksPageImport.h"
#include "content/ksWatermark.h"
#include "ksPlatform.h"
#include "request/ksConversionRequest.h"

namespace {

// Reads the whole file as raw bytes; an empty file gives an empty string. Failing to open it, or a
// read error that leaves the stream bad, throws with the system's error text.
std::string ReadContentFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read content file \"" + name + "\": " + std::strerror(errno));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read content file \"" + name + "\": " + std::strerror(errno));
  return bytes;
}

// Takes only the picture's own fields from the option; everything about where and how it lands
// comes from its embedded stamp option.
void ApplyImageStamp(TksCustomPDFDocument& document, const TksImageStampOption& s) {
  TksImageWatermarkTemplate t;
  t.Picture = TksCustomPDFDocument::LoadPicture(s.file);
  t.Width = s.width;
  t.Height = s.height;
  t.Angle = s.place.angle;
  t.Opacity = s.place.opacity;
  t.HorzAlignment = static_cast<uint8_t>(s.place.halign);
  t.VertAlignment = static_cast<uint8_t>(s.place.valign);
  t.X = s.place.x;
  t.Y = s.place.y;
  t.Overlay = !s.place.underlay;
  // A watermark layer is begun only for 0, 1 or 2; -1 stamps directly onto the page content.
  if (s.place.watermark >= 0) document.BeginWatermark(static_cast<uint8_t>(s.place.watermark));
  document.ApplyWatermark(t, s.place.pages);
  document.EndWatermark();
}

void ApplyTextStamp(TksCustomPDFDocument& document, const TksStampOption& s) {
  // "\n" in the option's text is a line feed.
  std::string text;
  // Only a backslash followed by n becomes a line feed. Any other backslash, including a trailing
  // one, is kept, so "A\nB" gives two lines and "C:\x" stays as typed.
  for (size_t i = 0; i < s.text.size(); ++i) {
    if (s.text[i] == '\\' && i + 1 < s.text.size() && s.text[i + 1] == 'n') {
      text += '\n';
      ++i;
    } else {
      text += s.text[i];
    }
  }
  TksTextWatermarkTemplate t;
  t.Text = ksplatform::Utf8ToUtf16(text);
  t.Font.Name = s.font;
  t.Font.Size = s.size;
  t.Font.Bold = s.bold;
  t.Font.Italic = s.italic;
  t.Font.Underline = s.underline;
  t.Font.StrikeOut = s.strikeout;
  t.Font.Color = s.color;
  // auto: chosen for each page from its text as drawn.
  t.AutoCharset = s.charset < 0;
  if (s.charset >= 0) t.Font.Charset = static_cast<uint8_t>(s.charset);
  t.OutlineColor = s.outlineColor;
  t.RenderMode = static_cast<uint8_t>(s.renderMode);
  t.Angle = s.angle;
  t.Opacity = s.opacity;
  t.HorzAlignment = static_cast<uint8_t>(s.halign);
  t.VertAlignment = static_cast<uint8_t>(s.valign);
  t.X = s.x;
  t.Y = s.y;
  t.Overlay = !s.underlay;
  t.Direction = s.vertical ? 1 : 0;
  t.Encoding = static_cast<uint8_t>(s.encoding);
  t.FontEmbedding = static_cast<uint8_t>(s.embed);
  if (!s.vars.empty()) {
    document.OnCalcVariables = [&s](TksCustomPDFDocument*, const std::u16string& name, std::u16string& value, int32_t) {
      const std::string key = ksplatform::Utf16ToUtf8(name);
      for (const auto& [n, v] : s.vars)
        if (n == key) {
          value = ksplatform::Utf8ToUtf16(v);
          return;
        }
      value = u"<%" + name + u"%>";  // not given: the placeholder stays
    };
  } else {
    // Cleared so that variables from an earlier stamp do not fill in this stamp's placeholders.
    document.OnCalcVariables = nullptr;
  }
  if (s.watermark >= 0) document.BeginWatermark(static_cast<uint8_t>(s.watermark));
  document.ApplyWatermark(t, s.pages);
  document.EndWatermark();
}

void ApplyOverlay(TksCustomPDFDocument& document, const TksOverlayOption& o, const std::string& pdfaLevel) {
  // Read for its pages only; the copies made from it own their bytes, so it goes once
  // its pages are drawn.
  TksCustomPDFDocument source;
  source.ShowSetupDialog = false;
  source.OnWarning = [&](TksCustomPDFDocument*, const std::string& warning) {
    if (document.OnWarning) document.OnWarning(&document, o.file + ": " + warning);
  };
  // A throwaway request is used only to reuse its password handler, which offers the overlay
  // group's own password to the source load.
  TksConversionRequest opener;
  opener.password = o.password;
  opener.InstallPasswordHandler(source);
  try {
    source.LoadFromFile(o.file);
  } catch (Exception& e) {
    e.NoteFile(o.file);
    throw;
  }
  if (!source.IsOpened()) {
    // An unencrypted file that did not open was unreadable. Otherwise the reason depends on
    // whether a password was given: a wrong one, or none at all.
    const char* why = !source.IsEncrypted ? "could not be read"
                      : o.password        ? "does not open with the password given"
                                          : "is encrypted: give its password with --password=PW in its group";
    throw EOpenError(ksFormat(ksres::SOverlayNotOpened, o.file.c_str(), why));
  }
  TksPageOverlay placement;
  placement.Overlay = !o.underlay;
  placement.To = o.to;
  placement.From = o.from;
  placement.FromNone = o.fromNone;
  placement.Repeat = o.repeat;
  placement.Fit = static_cast<TksPageFit>(o.fit);
  placement.HorzAlignment = static_cast<uint8_t>(o.halign);
  placement.VertAlignment = static_cast<uint8_t>(o.valign);
  placement.X = o.x;
  placement.Y = o.y;
  placement.Margin = o.margin;
  // Passes on the PDF/A level the document claims, so the overlay keeps that claim; an empty
  // string asks nothing.
  placement.KeepPdfa = pdfaLevel;
  if (o.watermark >= 0) document.BeginWatermark(static_cast<uint8_t>(o.watermark));
  ApplyPageOverlay(document, source, placement);
  document.EndWatermark();
}

}  // namespace

void ApplyPageOptions(TksCustomPDFDocument& document, const TksConversionRequest& request,
                      const std::string& pdfaLevel) {
  // Set first, so that every offset, position and size below is read in the request's unit.
  document.MeasurementUnit = request.unit;
  for (const TksContentOption& c : request.contents) {
    TksContentPlacement placement;
    placement.Overlay = !c.underlay;
    placement.Opacity = c.opacity;
    placement.OffsetX = c.offsetX;
    placement.OffsetY = c.offsetY;
    // Each group reads its file again, even when several groups name the same file.
    document.AttachPageContent(c.pages, ReadContentFile(c.file), placement);
  }
  for (const TksOverlayOption& o : request.overlays) ApplyOverlay(document, o, pdfaLevel);
  for (const TksImageStampOption& s : request.imageStamps) ApplyImageStamp(document, s);
  for (const TksStampOption& s : request.stamps) ApplyTextStamp(document, s);
  // Cleared because the last stamp's handler still refers to that stamp's option.
  document.OnCalcVariables = nullptr;
  if (request.formattedTexts.empty()) return;
  // Only the layered document draws formatted text, and this is checked only when formatted text
  // is requested; a plain document then fails here, after the other operations have already been
  // applied.
  auto* layered = dynamic_cast<TksExPDFDocument*>(&document);
  if (!layered) throw std::logic_error("formatted text needs the layered document");
  for (const TksFormattedTextOption& f : request.formattedTexts)
    layered->DrawFormattedText(ksplatform::Utf8ToUtf16(f.markup), f.pages, f.x, f.y);
}
