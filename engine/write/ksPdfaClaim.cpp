// The PDF/A level a document's XMP metadata claims (pdfaid:part and pdfaid:conformance):
// expat reads the packet, namespaces resolved, so any prefix bound to the PDF/A
// identification schema counts, in attribute or element form.
#include "write/ksPdfaClaim.h"

#include <expat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <string>

#include "base/ksExceptions.h"
#include "codec/ksFilters.h"
#include "document/ksCstPDFDoc.h"
#include "document/ksObjectResolver.h"

namespace {

constexpr char kSeparator = '\x01';
constexpr std::string_view kPartName = "http://www.aiim.org/pdfa/ns/id/\x01part";
constexpr std::string_view kConformanceName = "http://www.aiim.org/pdfa/ns/id/\x01" "conformance";  // split: "c" is a hex digit
// A metadata packet is small; one that decodes past this is not read for a claim.
constexpr uint64_t kMaxPacket = uint64_t{16} << 20;

struct TksClaimScan {
  std::string part, conformance;
  std::string* open = nullptr;  // the element whose text is being read
};

void XMLCALL StartElement(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto& scan = *static_cast<TksClaimScan*>(data);
  if (name == kPartName) scan.open = &scan.part;
  else if (name == kConformanceName) scan.open = &scan.conformance;
  for (const XML_Char** a = attributes; a && *a; a += 2) {
    if (a[0] == kPartName) scan.part = a[1];
    else if (a[0] == kConformanceName) scan.conformance = a[1];
  }
}

void XMLCALL EndElement(void* data, const XML_Char*) { static_cast<TksClaimScan*>(data)->open = nullptr; }

void XMLCALL Text(void* data, const XML_Char* text, int length) {
  auto& scan = *static_cast<TksClaimScan*>(data);
  if (scan.open) scan.open->append(text, static_cast<size_t>(length));
}

std::string Trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

}  // namespace

std::string XmpPdfaClaim(std::string_view packet) {
  // Packets often begin with a byte-order mark or padding; expat wants the XML alone.
  const size_t start = packet.find('<');
  if (start == std::string_view::npos) return "";
  packet.remove_prefix(start);
  TksClaimScan scan;
  XML_Parser parser = XML_ParserCreateNS("UTF-8", kSeparator);
  if (!parser) return "";
  XML_SetUserData(parser, &scan);
  XML_SetElementHandler(parser, StartElement, EndElement);
  XML_SetCharacterDataHandler(parser, Text);
  const bool ok = XML_Parse(parser, packet.data(), static_cast<int>(std::min<size_t>(packet.size(), INT32_MAX)), 1) ==
                  XML_STATUS_OK;
  XML_ParserFree(parser);
  // A claim read before a fault further on still stands: the packet states it.
  (void)ok;
  const std::string part = Trimmed(scan.part);
  if (part.empty() || part.size() > 2 || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return "";
  std::string level = part;
  for (char c : Trimmed(scan.conformance))
    if (std::isalpha(static_cast<unsigned char>(c))) level += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return level;
}

std::string DocumentPdfaClaim(TksCustomPDFDocument& document) {
  if (!document.Catalog || !document.Catalog->Metadata) return "";
  TksPDFObject* value = document.Resolver().Resolve(document.Catalog->Metadata.get(), fpPeek);
  const auto* stream = AsStream(value);
  if (!stream || !stream->Data) return "";
  try {
    const TksDecodeBuffer packet = document.DecodeStreamData(
        *stream, stream->Dict ? document.Resolver().Resolve(stream->Dict->Lookup("/Filter"), fpPeek) : nullptr,
        kMaxPacket, [](const std::string& limit) { return "The metadata packet decodes to more than " + limit + " bytes"; });
    return XmpPdfaClaim(packet.View());
  } catch (const Exception&) {
    return "";  // metadata that cannot be read claim nothing
  }
}
