// Reading a written file back: a streaming check of its table, objects and structure.
#include "write/ksReadBack.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/ksPDFResStrs.h"
#include "document/ksCstPDFDoc.h"
#include "parse/ksPDFParsers.h"
#include "write/ksDocumentWriter.h"

namespace {

// Bytes read between two hand-backs of the mapping's pages, so reading a large output
// back does not make it part of this process's memory.
constexpr uint64_t kBytesBetweenPageReleases = 1 << 20;
// Field trees of the output are followed this deep at most (the load refuses deeper ones).
constexpr int kMaxFieldDepth = 64;

// Every failed check goes through here, so callers see a single ESaveError whose message wraps the
// detail in the read-back resource text. Being [[noreturn]], it can stand wherever a check would
// otherwise need to return.
[[noreturn]] void Mismatch(const std::string& detail) { throw ESaveError(ksFormat(ksres::SReadBackFailed, detail.c_str())); }

// The output, mapped read-only for the check and unmapped after it.
class TksMappedOutput {
 public:
  // An empty output is refused before mapping, because mmap with a length of zero fails. A failed
  // map also ends the check with a Mismatch rather than leaving data_ null.
  TksMappedOutput(int fd, int64_t size) : size_(static_cast<size_t>(size)) {
    if (size <= 0) Mismatch("the file is empty");
    void* p = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) Mismatch("it cannot be mapped for reading");
    data_ = static_cast<const uint8_t*>(p);
  }
  // Copying is deleted below, so the mapping is unmapped exactly once, by the one object that made
  // it.
  ~TksMappedOutput() { ::munmap(const_cast<uint8_t*>(data_), size_); }
  TksMappedOutput(const TksMappedOutput&) = delete;
  TksMappedOutput& operator=(const TksMappedOutput&) = delete;
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  // MADV_DONTNEED on this read-only file mapping drops the resident pages; a later read faults
  // them back in from the file, so data() stays valid. The result is ignored because a failure
  // only means the pages stay resident.
  void ReleasePages() const { (void)::madvise(const_cast<uint8_t*>(data_), size_, MADV_DONTNEED); }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// The object number of a reference value; 0 for anything else.
int32_t RefNumber(const TksPDFObject* value) {
  const auto* ref = AsRef(value);
  return ref ? ref->ObjectNumber : 0;
}

// What the pass keeps of the objects it reads: only what the structure checks need.
struct TksOutputRecords {
  // These are the keys of object 1 in dictionary order; they are compared whole against
  // writer.CatalogKeys(), so the order counts as well as the names.
  std::vector<std::string> catalogKeys;
  // This is 0 when /Outlines is missing or direct, and CountOutlineItems then counts nothing.
  int32_t outlinesRoot = 0;
  // Record compares every later object's number against this to find an indirect form dictionary
  // and its /Fields.
  int32_t acroForm = 0;
  // A negative entry is minus the number of an indirect /Fields array; CountFields swaps it for
  // that array's references.
  std::vector<int32_t> fieldRoots;     // /Fields of a direct form
  std::vector<int32_t> kids;           // of the page tree node
  std::vector<bool> pages;             // by object number: a page
  // For example, a page with /Annots [4 0 R 5 0 R] stores 2, and a page 7 with /Annots 12 0 R
  // stores -12, which arrayCount[12] turns into a count at the end.
  std::unordered_map<int32_t, int32_t> annotsOfPage;      // page -> count, or -(array object)
  std::unordered_map<int32_t, int32_t> arrayCount;        // array objects -> their size
  std::unordered_map<int32_t, std::vector<int32_t>> arrayRefs;  // array objects -> references
  // Missing or direct links are stored as 0, which ends the walk in CountOutlineItems.
  std::unordered_map<int32_t, std::pair<int32_t, int32_t>> outlineLinks;  // /First, /Next
  // Nodes that carry only /Kids are kept too, with isField false, so the field walk can pass
  // through them without counting them.
  struct Field {
    bool isField = false;
    std::vector<int32_t> kids;
    int32_t kidsArray = 0;
  };
  std::unordered_map<int32_t, Field> fieldNodes;
};

// Only reference items are kept; direct items are dropped, and a null array gives an empty list.
std::vector<int32_t> RefsOf(const TksPDFArrayObject* array) {
  std::vector<int32_t> refs;
  if (!array) return refs;
  for (int32_t i = 0; i < array->Count(); ++i)
    if (int32_t n = RefNumber(array->GetItem(i))) refs.push_back(n);
  return refs;
}

// Arrays are kept only by size and references. Dictionaries are sorted by number and by keys:
// object 1 is read as the catalog, because the trailer check demands /Root 1, and object 3 as the
// page tree node whose /Kids are the pages.
void Record(int32_t number, const TksPDFObject* value, TksOutputRecords& r) {
  if (const auto* array = AsArray(value)) {
    r.arrayCount[number] = array->Count();
    r.arrayRefs[number] = RefsOf(array);
    return;
  }
  const TksPDFDictObject* dict = AsDict(value);
  if (!dict) return;
  // The catalog returns early, so object 1 never counts as a page, an outline item or a field
  // node.
  if (number == 1) {
    for (int32_t i = 0; i < dict->Count(); ++i) r.catalogKeys.push_back(dict->KeyAt(i)->Text());
    r.outlinesRoot = RefNumber(dict->Lookup("/Outlines"));
    r.acroForm = RefNumber(dict->Lookup("/AcroForm"));
    if (const auto* form = AsDict(dict->Lookup("/AcroForm"))) r.fieldRoots = RefsOf(AsArray(form->Lookup("/Fields")));
    return;
  }
  if (number == 3) {
    r.kids = RefsOf(AsArray(dict->Lookup("/Kids")));
    return;
  }
  // There is no return here, so a form dictionary still goes through the page, outline and field
  // tests below.
  if (number == r.acroForm) {
    if (const TksPDFObject* fields = dict->Lookup("/Fields")) {
      r.fieldRoots = RefsOf(AsArray(fields));
      // For example, /Fields 40 0 R gives an empty RefsOf result and a root of -40.
      if (int32_t n = RefNumber(fields)) r.fieldRoots.push_back(-n);  // an array object, resolved later
    }
  }
  if (IsName(dict->Lookup("/Type"), "/Page")) {
    // Numbers beyond the written table leave the page flags untouched, so a kid that points there
    // fails the page tree check.
    if (static_cast<size_t>(number) < r.pages.size()) r.pages[static_cast<size_t>(number)] = true;
    const TksPDFObject* annots = dict->Lookup("/Annots");
    if (const auto* array = AsArray(annots))
      r.annotsOfPage[number] = array->Count();
    else if (int32_t n = RefNumber(annots))
      r.annotsOfPage[number] = -n;
  }
  if (dict->Lookup("/First") || dict->Lookup("/Next"))
    r.outlineLinks[number] = {RefNumber(dict->Lookup("/First")), RefNumber(dict->Lookup("/Next"))};
  const TksPDFObject* kids = dict->Lookup("/Kids");
  const TksPDFObject* title = dict->Lookup("/T");
  const TksPDFObject* type = dict->Lookup("/FT");
  // A field needs both /T and /FT. Each may be direct (a string and a name) or a reference,
  // because referenced values are not resolved in this pass.
  const bool isField = title && type && (title->ObjectType == otString || RefNumber(title)) &&
                       (type->ObjectType == otName || RefNumber(type));
  if (isField || kids) {
    TksOutputRecords::Field& field = r.fieldNodes[number];
    field.isField = isField;
    field.kids = RefsOf(AsArray(kids));
    field.kidsArray = RefNumber(kids);
  }
}

// One object at its table offset: "N 0 obj", a value, stream data of the length its
// dictionary gives, "endobj". Returns where "endobj" ends. A stream's value and the
// bytes of its data are handed out when asked for (file: the whole output).
uint64_t ReadObjectAt(TksPDFStreamReader& reader, int32_t number, uint64_t offset, TksOutputRecords& records,
                      std::string_view file = {}, TksPDFObjectPtr* streamValue = nullptr,
                      std::string_view* streamData = nullptr) {
  reader.Seek(offset);
  int32_t n = 0, g = 0;
  // The header must name this exact object with generation 0; the next three tokens (number,
  // generation and "obj") are then consumed.
  if (!reader.PeekObjectHeader(n, g) || n != number || g != 0)
    Mismatch(ksFormat(ksres::SReadBackNoObject, number, std::to_string(offset).c_str()));
  reader.SkipWhiteSpace();
  reader.ReadToken();
  reader.ReadToken();
  reader.ReadToken();
  reader.CurrentObjectNumber = number;
  reader.CurrentGeneration = 0;
  TksPDFObjectPtr value;
  // A parse failure is reported against this object number rather than being passed on raw.
  try {
    value = reader.ParseObject();
  } catch (const Exception& e) {
    Mismatch(ksFormat(ksres::SReadBackBadObject, number, e.what()));
  }
  if (!value) Mismatch(ksFormat(ksres::SReadBackBadObject, number, "no value"));
  reader.SkipWhiteSpace();
  if (reader.PeekWord() == "stream") {
    const auto* dict = AsDict(value.get());
    const std::optional<int64_t> length = dict ? IntegerValue(dict->Lookup("/Length")) : std::nullopt;
    // Only a direct integer can be used, since no reference is resolved while reading; a negative
    // length is refused as well.
    if (!length || *length < 0) Mismatch(ksFormat(ksres::SReadBackBadObject, number, "a stream without a direct /Length"));
    reader.ReadString(6);
    // After "stream", exactly CR LF must follow. Any other end of line means the data would not
    // start where /Length counts from.
    if (reader.ReadByte() != '\r' || reader.ReadByte() != '\n')
      Mismatch(ksFormat(ksres::SReadBackBadObject, number, "stream data not framed"));
    const uint64_t start = reader.Position();
    if (start + static_cast<uint64_t>(*length) > reader.Size())
      Mismatch(ksFormat(ksres::SReadBackBadObject, number, "stream data not of their /Length"));
    // start is an absolute offset, so file must be the whole output for this view to land on the
    // stream's bytes.
    if (streamData) *streamData = file.substr(start, static_cast<size_t>(*length));
    reader.Seek(start + static_cast<uint64_t>(*length));
    reader.SkipWhiteSpace();
    if (reader.ReadString(9) != "endstream")
      Mismatch(ksFormat(ksres::SReadBackBadObject, number, "stream data not of their /Length"));
    reader.SkipWhiteSpace();
  }
  reader.SkipWhiteSpace();
  // This is taken before "endobj" is read: the position after skipping white space is where the
  // token begins, and 6 is its length.
  const uint64_t end = reader.Position() + 6;
  if (reader.ReadToken() != "endobj") Mismatch(ksFormat(ksres::SReadBackBadObject, number, "no endobj"));
  // The object is recorded only once its whole frame has been checked.
  Record(number, value.get(), records);
  if (streamValue) *streamValue = std::move(value);
  return end;
}

// The classic table at the position startxref gives: one entry per object, each the
// offset written, then the trailer.
void CheckXRefTable(TksPDFStreamReader& reader, const TksMappedOutput& file, const TksDocumentWriter& writer) {
  reader.Seek(static_cast<uint64_t>(writer.XRefPosition()));
  const std::vector<TksOutputEntry>& written = writer.Entries();
  // The table holds one entry per written object, plus entry 0, the head of the free list.
  const int64_t entries = static_cast<int64_t>(written.size()) + 1;
  if (reader.ReadToken() != "xref" || reader.ReadToken() != "0" || reader.ReadToken() != std::to_string(entries))
    Mismatch("the cross-reference table does not begin as written");
  reader.SkipWhiteSpace();
  const uint64_t table = reader.Position();
  // Each entry is exactly 20 bytes: ten offset digits, a space, five generation digits, a space, a
  // type letter, CR and LF. Entry i therefore starts at table + 20 * i.
  if (table + static_cast<uint64_t>(entries) * 20 > file.size()) Mismatch("the cross-reference table is cut short");
  for (int64_t i = 0; i < entries; ++i) {
    const char* e = reinterpret_cast<const char*>(file.data() + table + static_cast<uint64_t>(i) * 20);
    const std::string_view line(e, 20);
    int64_t offset = 0;
    bool digits = true;
    // The offset is accumulated even over a non-digit; the digits flag then rejects the entry
    // below.
    for (int k = 0; k < 10; ++k) {
      if (e[k] < '0' || e[k] > '9') digits = false;
      offset = offset * 10 + (e[k] - '0');
    }
    const bool sound = digits && line[10] == ' ' && line[16] == ' ' && line[18] == '\r' && line[19] == '\n' &&
                       (i == 0 ? line.substr(11, 7) == "65535 f" : line.substr(11, 7) == "00000 n");
    if (!sound) Mismatch(ksFormat(ksres::SReadBackBadEntry, static_cast<int32_t>(i)));
    // 50000 entries of 20 bytes each are 1,000,000 bytes.
    if (i % 50000 == 0) file.ReleasePages();  // a megabyte of entries at a time
    if (i == 0) continue;
    // Object i's offset is written[i - 1].Field2, because entry 0 has no written counterpart.
    const int64_t expected = written[static_cast<size_t>(i - 1)].Field2;
    if (offset != expected)
      Mismatch(ksFormat(ksres::SReadBackEntryOffset, static_cast<int32_t>(i), std::to_string(offset).c_str(),
                        std::to_string(expected).c_str()));
  }
  file.ReleasePages();
  // The trailer must follow the last entry directly.
  reader.Seek(table + static_cast<uint64_t>(entries) * 20);
  std::unique_ptr<TksPDFDictObject> trailer = reader.ReadTrailer();
  if (!trailer || IntegerValue(trailer->Lookup("/Size")) != entries || RefNumber(trailer->Lookup("/Root")) != 1)
    Mismatch("the trailer is not the one written");
}

std::string EntryText(const TksOutputEntry& e) {
  return "type " + std::to_string(e.Type) + " " + std::to_string(e.Field2) + " " + std::to_string(e.Field3);
}

// The cross-reference stream at the position startxref gives: its dictionary and every
// entry, each against what was written.
void CheckXRefStream(TksPDFStreamReader& reader, std::string_view file, const TksDocumentWriter& writer,
                     TksOutputRecords& records) {
  const std::vector<TksOutputEntry>& entries = writer.Entries();
  const int32_t number = writer.XRefStreamNumber();
  // The stream's own number must lie between 1 and the count of written entries, because its entry
  // gives the position startxref must match.
  if (number <= 0 || static_cast<size_t>(number) > entries.size()) Mismatch("the cross-reference stream has no entry");
  TksPDFObjectPtr value;
  std::string_view data;
  ReadObjectAt(reader, number, static_cast<uint64_t>(writer.XRefPosition()), records, file, &value, &data);
  const auto* dict = AsDict(value.get());
  const int64_t size = static_cast<int64_t>(entries.size()) + 1;
  // /Index must be absent, so the stream covers objects 0 to /Size - 1 in one run, matching the
  // row-per-object loop below.
  if (!dict || !IsName(dict->Lookup("/Type"), "/XRef") || IntegerValue(dict->Lookup("/Size")) != size ||
      RefNumber(dict->Lookup("/Root")) != 1 || dict->Lookup("/Index"))
    Mismatch("the cross-reference stream's dictionary is not the one written");
  const auto* w = AsArray(dict->Lookup("/W"));
  int64_t widths[3] = {0, 0, 0};
  // If /W does not hold exactly three items, the widths stay 0 and the range check below rejects
  // them.
  for (int i = 0; w && w->Count() == 3 && i < 3; ++i) widths[i] = IntegerValue(w->GetItem(i)).value_or(0);
  for (int64_t width : widths)
    if (width < 1 || width > 8) Mismatch("the cross-reference stream's /W is not the one written");
  const int64_t columns = widths[0] + widths[1] + widths[2];
  std::string rows;
  try {
    // The data are inflated, then the PNG row predictor is undone using the row width in bytes as
    // the column count.
    TksMemoryStream packed(FlateDecode(data));
    std::unique_ptr<TksMemoryStream> plain = TksCustomPDFDocument::UndoPNGPrediction(packed, static_cast<int32_t>(columns));
    rows.assign(plain->View());
  } catch (const Exception& e) {
    Mismatch(ksFormat(ksres::SReadBackBadObject, number, e.what()));
  }
  // After decoding, exactly one row per object must be left, with no rows missing or left over.
  if (static_cast<int64_t>(rows.size()) != size * columns) Mismatch("the cross-reference stream is cut short");
  // Each field is read big-endian. For example, with widths {1, 4, 2}, row 3 starts at byte 21:
  // the type is byte 21, Field2 is bytes 22 to 25, and Field3 is bytes 26 and 27.
  const auto field = [&](int64_t row, int64_t at, int64_t width) {
    int64_t v = 0;
    for (int64_t k = 0; k < width; ++k) v = v << 8 | static_cast<uint8_t>(rows[static_cast<size_t>(row * columns + at + k)]);
    return v;
  };
  for (int64_t i = 0; i < size; ++i) {
    const TksOutputEntry read{field(i, widths[0], widths[1]), static_cast<int32_t>(field(i, widths[0] + widths[1], widths[2])),
                              static_cast<uint8_t>(field(i, 0, widths[0]))};
    // Row 0 is compared against a default-constructed entry.
    const TksOutputEntry written = i == 0 ? TksOutputEntry{} : entries[static_cast<size_t>(i - 1)];
    if (read.Type != written.Type || read.Field2 != written.Field2 || read.Field3 != written.Field3)
      Mismatch(ksFormat(ksres::SReadBackBadXRefEntry, static_cast<int32_t>(i), EntryText(read).c_str(),
                        EntryText(written).c_str()));
  }
}

// The objects of an object stream: decrypted and decoded, each at its place, with the
// number its entry gives.
void ReadObjectStream(const TksCustomPDFDocument& doc, const TksDocumentWriter& writer, int32_t number,
                      const TksPDFObject* value, std::string_view data, TksOutputRecords& records) {
  const auto* dict = AsDict(value);
  const std::optional<int64_t> count = dict ? IntegerValue(dict->Lookup("/N")) : std::nullopt;
  const std::optional<int64_t> first = dict ? IntegerValue(dict->Lookup("/First")) : std::nullopt;
  // The dictionary must say /ObjStm, with at least one object and a non-negative /First.
  if (!IsName(dict ? dict->Lookup("/Type") : nullptr, "/ObjStm") || !count || !first || *count < 1 || *first < 0)
    Mismatch(ksFormat(ksres::SReadBackBadObject, number, "no object stream as written"));
  std::string bytes(data);
  // The data are decrypted only when the document encrypts and its encryptor says this stream is
  // encrypted; the generation is always 0.
  if (doc.IsEncryptionEnabled() && doc.Encryptor && doc.Encryptor->EncryptsStream(dict) &&
      !doc.Encryptor->Decrypt(bytes, number, 0, dict))
    Mismatch(ksFormat(ksres::SReadBackBadObject, number, "its data do not decrypt"));
  std::string plain;
  try {
    // The data are inflated directly, so an object stream written with any other filter fails
    // here.
    plain = FlateDecode(bytes);
  } catch (const Exception& e) {
    Mismatch(ksFormat(ksres::SReadBackBadObject, number, e.what()));
  }
  if (static_cast<uint64_t>(*first) > plain.size()) Mismatch(ksFormat(ksres::SReadBackBadObject, number, "/First beyond its data"));
  const std::vector<TksOutputEntry>& entries = writer.Entries();
  TksPDFStreamReader reader(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), -1);
  // This marks where the next "number offset" pair begins. It is kept between rounds because the
  // reader is moved to each object in turn. For example, with /First 11 and pairs "12 0 13 25",
  // object 12 is parsed at 11 and object 13 at 36.
  uint64_t pairs = 0;
  for (int64_t i = 0; i < *count; ++i) {
    reader.Seek(pairs);
    const std::string objectText = reader.ReadToken();
    const std::string offsetText = reader.ReadToken();
    pairs = reader.Position();
    int32_t object = 0;
    int64_t at = -1;
    try {
      // Non-numeric or out-of-range tokens make std::stoi or std::stoll throw; those errors are
      // caught as std::exception.
      object = std::stoi(objectText);
      at = std::stoll(offsetText);
    } catch (const std::exception&) {
      Mismatch(ksFormat(ksres::SReadBackBadObject, number, "its list of objects does not parse"));
    }
    // An object packed here must have a type 2 entry naming this stream and its own index i within
    // the stream.
    const TksOutputEntry expected{number, static_cast<int32_t>(i), 2};
    if (object <= 0 || static_cast<size_t>(object) > entries.size() || at < 0 ||
        static_cast<uint64_t>(*first + at) >= plain.size()) Mismatch(ksFormat(ksres::SReadBackBadObject, number, "its list of objects is not the one written"));
    const TksOutputEntry& written = entries[static_cast<size_t>(object) - 1];
    if (written.Type != expected.Type || written.Field2 != expected.Field2 || written.Field3 != expected.Field3)
      Mismatch(ksFormat(ksres::SReadBackBadObject, object, "it is not where its entry says"));
    reader.Seek(static_cast<uint64_t>(*first + at));
    reader.CurrentObjectNumber = object;
    reader.CurrentGeneration = 0;
    TksPDFObjectPtr inner;
    try {
      inner = reader.ParseObject();
    } catch (const Exception& e) {
      Mismatch(ksFormat(ksres::SReadBackBadObject, object, e.what()));
    }
    if (!inner) Mismatch(ksFormat(ksres::SReadBackBadObject, object, "no value"));
    Record(object, inner.get(), records);
  }
}

// The number of field dictionaries reached from the roots through /Kids, each once.
int32_t CountFields(const TksOutputRecords& r, std::vector<int32_t> roots) {
  // Each negative root (an indirect /Fields array) is replaced by that array's references,
  // appended at the end. The i-- makes the loop look again at the element that slid into place i.
  // A root whose array was never recorded is simply dropped.
  for (size_t i = 0; i < roots.size(); ++i)
    if (roots[i] < 0) {
      auto it = r.arrayRefs.find(-roots[i]);
      std::vector<int32_t> more = it == r.arrayRefs.end() ? std::vector<int32_t>() : it->second;
      roots.erase(roots.begin() + static_cast<std::ptrdiff_t>(i--));
      roots.insert(roots.end(), more.begin(), more.end());
    }
  int32_t count = 0;
  std::unordered_set<int32_t> seen;
  std::vector<std::pair<int32_t, int>> pending;
  // Roots are pushed in reverse, so they leave the stack in /Fields order.
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) pending.push_back({*it, 0});
  while (!pending.empty()) {
    auto [n, depth] = pending.back();
    pending.pop_back();
    // Marking each number as seen means shared or looping kids are counted once. Nodes past
    // kMaxFieldDepth are skipped.
    if (!seen.insert(n).second || depth > kMaxFieldDepth) continue;
    auto it = r.fieldNodes.find(n);
    // Objects with neither field keys nor /Kids were never recorded. They stop the walk without
    // being counted.
    if (it == r.fieldNodes.end()) continue;
    if (it->second.isField) ++count;
    std::vector<int32_t> kids = it->second.kids;
    // An indirect /Kids array replaces the direct list, which RefsOf left empty in that case.
    if (it->second.kidsArray)
      if (auto a = r.arrayRefs.find(it->second.kidsArray); a != r.arrayRefs.end()) kids = a->second;
    for (auto k = kids.rbegin(); k != kids.rend(); ++k) pending.push_back({*k, depth + 1});
  }
  return count;
}

// Items below the outline root, each once.
int32_t CountOutlineItems(const TksOutputRecords& r) {
  if (!r.outlinesRoot) return 0;
  int32_t count = 0;
  // The root starts as seen, so a link back to it is never counted as an item.
  std::unordered_set<int32_t> seen{r.outlinesRoot};
  std::vector<int32_t> pending;
  if (auto it = r.outlineLinks.find(r.outlinesRoot); it != r.outlineLinks.end() && it->second.first)
    pending.push_back(it->second.first);
  while (!pending.empty()) {
    int32_t n = pending.back();
    pending.pop_back();
    if (!n || !seen.insert(n).second) continue;
    ++count;
    if (auto it = r.outlineLinks.find(n); it != r.outlineLinks.end()) {
      // /Next is pushed before /First, so children are visited before siblings. The count is the
      // same in either order.
      pending.push_back(it->second.second);
      pending.push_back(it->second.first);
    }
  }
  return count;
}

// The document's side: what the output must hold.
int32_t SourceAnnotations(const TksCustomPDFDocument& doc) {
  // The count runs over each page's /Annots. An indirect array counts only when FindWritten finds
  // it with a positive SaveNumber; otherwise it adds nothing.
  int32_t count = 0;
  for (const TksPDFIndirectObject* page : doc.Pages) {
    const auto* dict = page ? AsDict(page->Value.get()) : nullptr;
    TksPDFObject* annots = dict ? dict->Lookup("/Annots") : nullptr;
    if (const auto* ref = AsRef(annots)) {
      const TksPDFIndirectObject* object = TksDocumentWriter::FindWritten(doc, nullptr, *ref);
      annots = object && object->SaveNumber > 0 ? object->Value.get() : nullptr;
    }
    if (const auto* array = AsArray(annots)) count += array->Count();
  }
  return count;
}

void CheckCount(const char* what, int64_t written, int64_t expected) {
  if (written != expected)
    Mismatch(ksFormat(ksres::SReadBackCount, what, std::to_string(written).c_str(), std::to_string(expected).c_str()));
}

}  // namespace

void ReadBackWrittenFile(const TksCustomPDFDocument& doc, const TksDocumentWriter& writer, int fd, int64_t size) {
  TksMappedOutput file(fd, size);
  TksPDFStreamReader reader(file.data(), file.size(), -1);
  reader.BorrowStreamData = true;
  try {
    const std::string header = TksDocumentWriter::HeaderText(doc.PDFVersion);
    // The header must match HeaderText for the document's version byte for byte at offset 0.
    if (file.size() < header.size() || std::memcmp(file.data(), header.data(), header.size()) != 0)
      Mismatch("the header is not the one written");
    // The table: where startxref says, one entry per object, each the offset written.
    const int64_t xref = reader.FindStartXRef();
    if (xref != writer.XRefPosition()) Mismatch(ksFormat(ksres::SReadBackCount, "startxref", std::to_string(xref).c_str(),
                                                         std::to_string(writer.XRefPosition()).c_str()));
    const std::vector<TksOutputEntry>& entries = writer.Entries();
    const std::string_view whole(reinterpret_cast<const char*>(file.data()), file.size());
    TksOutputRecords records;
    // The page flags are sized one past the entries, so they can be indexed directly by object
    // number.
    records.pages.assign(entries.size() + 1, false);
    // The writer chose one form; a positive XRefStreamNumber means a cross-reference stream, and
    // otherwise it is a classic table.
    if (writer.XRefStreamNumber() > 0)
      CheckXRefStream(reader, whole, writer, records);
    else
      CheckXRefTable(reader, file, writer);

    // Every object framed on its own, in file order; each is dropped once its records are
    // taken, and an object stream's objects are read with it.
    std::vector<bool> objectStream(entries.size() + 1, false);
    std::vector<int32_t> framed;
    framed.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      // Type 1 entries sit at a byte offset and are read one by one. Type 2 entries live inside
      // the object stream that Field2 names, and that stream must itself be a type 1 entry.
      if (entries[i].Type == 1) framed.push_back(static_cast<int32_t>(i + 1));
      if (entries[i].Type == 2) {
        const int64_t stream = entries[i].Field2;
        if (stream <= 0 || static_cast<size_t>(stream) > entries.size() || entries[static_cast<size_t>(stream) - 1].Type != 1)
          Mismatch(ksFormat(ksres::SReadBackBadObject, static_cast<int32_t>(i + 1), "its object stream is not in the file"));
        objectStream[static_cast<size_t>(stream)] = true;
      }
    }
    // A table's objects are in number order already; packed files place object streams later.
    const auto offsetOf = [&](int32_t n) { return entries[static_cast<size_t>(n) - 1].Field2; };
    // In the stream form, object streams may lie after higher-numbered objects, so the objects are
    // sorted by offset to make the overlap check below compare neighbours.
    if (writer.XRefStreamNumber() > 0)
      std::sort(framed.begin(), framed.end(), [&](int32_t a, int32_t b) { return offsetOf(a) < offsetOf(b); });
    uint64_t sinceRelease = 0, last = 0;
    for (size_t i = 0; i < framed.size(); ++i) {
      const int32_t number = framed[i];
      TksPDFObjectPtr value;
      std::string_view data;
      // Only object streams have their value and data handed back, so that ReadObjectStream can
      // read the objects inside them.
      const bool packed = objectStream[static_cast<size_t>(number)];
      const uint64_t end = ReadObjectAt(reader, number, static_cast<uint64_t>(offsetOf(number)), records, whole,
                                        packed ? &value : nullptr, packed ? &data : nullptr);
      if (packed) ReadObjectStream(doc, writer, number, value.get(), data, records);
      // Objects follow each other: the next one starts after this one ends.
      if (i + 1 < framed.size() && end > static_cast<uint64_t>(offsetOf(framed[i + 1])))
        Mismatch(ksFormat(ksres::SReadBackBadObject, number, "it runs into the next object"));
      // The bytes read since the last release are tallied; each time a megabyte has passed, the
      // pages are handed back.
      sinceRelease += reader.Position() - last;
      last = reader.Position();
      if (sinceRelease >= kBytesBetweenPageReleases) {
        file.ReleasePages();
        sinceRelease = 0;
      }
    }

    // The structure, against the document.
    if (records.catalogKeys != writer.CatalogKeys()) Mismatch("the catalog's entries are not those written");
    for (const std::string& key : records.catalogKeys)
      if (TksPDFCatalog::IsDroppedKey(key) && !(key == "/Extensions" && writer.WroteExtensions()))
        Mismatch("the catalog holds " + key);
    // The kids of object 3 must match the document's pages in number, and each kid must have been
    // recorded as a /Type /Page dictionary.
    CheckCount("pages", static_cast<int64_t>(records.kids.size()), static_cast<int64_t>(doc.Pages.size()));
    for (int32_t kid : records.kids)
      if (kid <= 0 || static_cast<size_t>(kid) >= records.pages.size() || !records.pages[static_cast<size_t>(kid)]) Mismatch(ksFormat(ksres::SReadBackBadObject, kid, "the page tree lists it, it is no page"));
    int64_t annotations = 0;
    // Negative counts are resolved through arrayCount; an indirect array that was never recorded
    // adds nothing.
    for (const auto& [page, count] : records.annotsOfPage) {
      if (count >= 0) {
        annotations += count;
      } else if (auto it = records.arrayCount.find(-count); it != records.arrayCount.end()) {
        annotations += it->second;
      }
    }
    CheckCount("annotations", annotations, SourceAnnotations(doc));
    CheckCount("outline items", CountOutlineItems(records), doc.OutlineRoot ? doc.OutlineRoot->DescendantCount() : 0);
    CheckCount("form fields", CountFields(records, records.fieldRoots), static_cast<int64_t>(doc.AcroFormFields.size()));
  } catch (const ESaveError&) {
    file.ReleasePages();
    throw;
  } catch (const Exception& e) {
    Mismatch(e.what());
  }
  file.ReleasePages();
}
