// Serialisation during a save: values in the context of their object, framed objects,
// streams, the page tree node, catalog, information, cross-reference table and trailer.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <stdexcept>

#include <nettle/md5.h>

#include <optional>

#include "write/ksDocumentWriter.h"
#include "write/ksXmpVersion.h"
#include "codec/ksFilters.h"
#include "base/ksSyntax.h"
#include "base/ksPDFResStrs.h"
#include "ksPlatform.h"

namespace {

constexpr std::string_view kPageParentLine = "/Parent 3 0 R\r\n";
// Below this, stream data are written from memory: a kernel copy would cost more than it saves.
constexpr size_t kCopyFromSourceAtLeast = 64 * 1024;
// Below this, stream data are compressed by the writer itself rather than ahead.
constexpr size_t kCompressAheadAtLeast = 16 * 1024;
// Bytes written from the mapped source between two hand-backs of its pages.
constexpr int64_t kSourceBytesBetweenPageReleases = 8 << 20;
// A metadata packet decoded for its version beyond this is left as it is.
constexpr uint64_t kMaxMetadataPacket = 64 << 20;
// Ten digits is all a classic cross-reference entry has room for.
constexpr int64_t kMaxXRefOffset = 9999999999LL;

void AppendNumber(std::string& out, int64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

std::string NumberText(int64_t value) {
  std::string s;
  AppendNumber(s, value);
  return s;
}

std::string ReferenceText(int32_t number) { return NumberText(number) + " 0 R"; }

// Passes what is written on to the file and takes an MD5 digest of it.
class TksDigestStream : public TksStream {
 public:
  explicit TksDigestStream(TksStream& file) : file_(file) { md5_init(&ctx_); }
  int64_t Read(void*, int64_t) override { throw EReadError(ksres::SWriteOnlyRead); }
  int64_t Write(const void* data, int64_t count) override {
    if (count > 0) md5_update(&ctx_, static_cast<size_t>(count), static_cast<const uint8_t*>(data));
    return file_.Write(data, count);
  }
  int64_t Seek(int64_t offset, TksSeekOrigin origin) override { return file_.Seek(offset, origin); }
  int64_t Size() override { return file_.Size(); }
  // The digest of everything so far; the digest goes on.
  std::string Digest() const {
    md5_ctx copy = ctx_;
    uint8_t out[MD5_DIGEST_SIZE];
    md5_digest(&copy, sizeof out, out);
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
  }

 private:
  TksStream& file_;
  md5_ctx ctx_;
};

// The bytes a field of a cross-reference stream needs for value (at least one).
int FieldWidth(int64_t value) {
  int width = 1;
  while (width < 8 && (value >> (8 * width)) != 0) ++width;
  return width;
}

// The rows of a cross-reference stream (object 0 first, free), each led by the PNG "Up"
// tag and holding its difference from the row above: offsets and stream numbers rise
// slowly from row to row, so the differences are mostly zeros and compress to little.
std::string XRefStreamRows(const std::vector<TksOutputEntry>& entries, int width2, int width3) {
  const size_t columns = static_cast<size_t>(1 + width2 + width3);
  std::string rows((entries.size() + 1) * (columns + 1), '\0');
  std::string previous(columns, '\0'), row(columns, '\0');
  for (size_t i = 0; i <= entries.size(); ++i) {
    const TksOutputEntry entry = i == 0 ? TksOutputEntry{} : entries[i - 1];
    row[0] = static_cast<char>(entry.Type);
    for (int k = 0; k < width2; ++k) row[static_cast<size_t>(1 + k)] = static_cast<char>(entry.Field2 >> (8 * (width2 - 1 - k)));
    for (int k = 0; k < width3; ++k)
      row[static_cast<size_t>(1 + width2 + k)] = static_cast<char>(entry.Field3 >> (8 * (width3 - 1 - k)));
    char* out = rows.data() + i * (columns + 1);
    out[0] = 2;  // Up
    for (size_t k = 0; k < columns; ++k) out[1 + k] = static_cast<char>(row[k] - previous[k]);
    previous.swap(row);
  }
  return rows;
}

// The text form as a save writes it: references renumbered (or null), pages given their
// "/Parent". An encrypting handler transforms string bytes here under the context
// object's number; context -1 (the trailer's /ID, the encryption dictionary) is never
// encrypted.
class TksSaveTextForm : public TksTextFormHooks {
 public:
  TksSaveTextForm(const TksDocumentWriter& writer, TksCustomPDFDocument& document, int32_t context)
      : writer_(writer), document_(document), context_(context) {}
  int32_t SaveNumberOf(const TksPDFIndirectReference& ref) override { return writer_.SaveNumberOf(ref); }
  std::string_view ParentLine(const TksPDFDictObject& dict) override {
    return IsName(dict.Lookup("/Type"), "/Page") ? kPageParentLine : std::string_view();
  }
  // The string's own bytes are encrypted (never its text through a code page), so binary
  // and non-Latin strings survive.
  bool TransformString(const TksPDFStringObject& s, std::string& out) override {
    if (context_ == -1 || !document_.IsEncryptionEnabled()) return false;
    if (!document_.Encryptor) document_.CreateEncryptionHandler();
    if (!document_.Encryptor->EncryptsStrings()) return false;
    out = document_.EncryptData(s.Bytes(), context_);
    return true;
  }

 private:
  const TksDocumentWriter& writer_;
  TksCustomPDFDocument& document_;
  int32_t context_;
};


}  // namespace

// ---- the save ----

bool TksDocumentWriter::IsWritten(const TksPDFIndirectObject& object) const {
  if (object.UseCount <= 0) return false;
  // A reference to a null object means null: it is written so, and the object is not.
  if (!object.Value || object.Value->ObjectType == otNull) return false;
  // The old form of what the writer rebuilds stays out, however it was reached.
  return object.DocumentID != doc_.DocumentID || !doc_.RebuiltAs(object.ObjectNumber) ||
         (saveStore_ && saveStore_->Find(object) == &object);
}

void TksDocumentWriter::NumberObjects() {
  for (TksPDFObjectStore* store : {doc_.Store.get(), saveStore_.get()}) {
    for (int32_t i = 0; i < store->Count(); ++i) {
      TksPDFIndirectObject* object = store->Items(i);
      object->SaveNumber = IsWritten(*object) ? ++nextNumber_ : 0;
    }
  }
}

void TksDocumentWriter::Write() {
  // The reserved numbers: catalog 1, information 2, page tree 3.
  entries_.clear();
  packs_.clear();
  duplicates_.clear();
  packing_ = false;
  xrefStreamNumber_ = 0;
  encryptNumber_ = 0;
  if (doc_.DeterministicID && doc_.IsEncryptionEnabled()) throw ESaveError(ksres::SDeterministicIDEncrypted);
  doc_.Info().SetProducer(ksplatform::Utf8ToUtf16(ksconst::ProducerText));
  // A handler made by an earlier save is kept, so its identifier and keys stay the same.
  if (doc_.IsEncryptionEnabled() && !doc_.Encryptor) doc_.CreateEncryptionHandler();
  nextNumber_ = 3;
  // A page of the page list is always written (the page tree would otherwise have a
  // dangling kid); marked before the outlines are built, which keep items by it.
  for (TksPDFIndirectObject* page : doc_.Pages)
    if (page && page->UseCount <= 0 && doc_.Store->Find(*page) == page) page->MarkUsed();
  saveStore_ = std::make_unique<TksPDFObjectStore>();
  doc_.StatusMessage(ksres::SBuildingOutlines);
  doc_.BuildOutlines(*saveStore_);
  doc_.StatusMessage(ksres::SBuildingObjects);
  NumberObjects();
  metadataObject_ = nullptr;
  if (const auto* ref = AsRef(doc_.Catalog->Metadata.get())) metadataObject_ = FindWritten(doc_, saveStore_.get(), *ref);
  if (doc_.DeduplicateObjects) DeduplicateObjects();
  PlanObjectStreams();
  // Everything up to the identifier passes through the digest it is made from.
  std::optional<TksDigestStream> digest;
  TksStream* const file = output_;
  if (doc_.DeterministicID) output_ = &digest.emplace(*file);
  struct RestoreOutput {
    TksStream*& output;
    TksStream* file;
    ~RestoreOutput() { output = file; }
  } restore{output_, file};
  output_->WriteText(HeaderText(doc_.PDFVersion));
  WriteCatalog();
  WriteInformation();
  WritePageTree();
  // What the groups still hold, in the order of their keys so the file never depends on
  // the order of a hash table.
  std::vector<int64_t> open;
  for (const auto& [group, pack] : packs_) open.push_back(group);
  std::sort(open.begin(), open.end());
  for (int64_t group : open) FlushPack(group);
  if (doc_.IsEncryptionEnabled()) WriteEncryptionDictionary();
  doc_.StatusMessage(ksres::SWritingXRefTable);
  if (packing_)
    WriteCrossReferenceStream();
  else
    WriteCrossReference();
}

// ---- lookups ----

TksPDFIndirectObject* TksDocumentWriter::FindWritten(const TksCustomPDFDocument& doc, const TksPDFObjectStore* built,
                                                    const TksPDFIndirectReference& ref) {
  TksPDFIndirectObject* found =
      ref.DocumentID == doc.DocumentID ? doc.FindLoaded(ref.ObjectNumber, ref.Generation) : doc.Store->Find(ref);
  if ((!found || found->SaveNumber == 0) && built)
    if (TksPDFIndirectObject* object = built->Find(ref)) return object;
  return found;
}

int32_t TksDocumentWriter::SaveNumberOf(const TksCustomPDFDocument& doc, const TksPDFObjectStore* built,
                                        const TksPDFIndirectReference& ref) {
  // A reference to the source's catalog, information or a page tree node names the
  // object written in its place.
  if (ref.DocumentID == doc.DocumentID)
    if (auto as = doc.RebuiltAs(ref.ObjectNumber); as && *as != TksCustomPDFDocument::rbOutlineItem) return *as;
  const TksPDFIndirectObject* target = FindWritten(doc, built, ref);
  return target ? target->SaveNumber : 0;
}

// ---- text forms ----

std::string TksDocumentWriter::KeyLine(std::string_view key, std::string_view value) {
  if (value.empty()) return std::string();
  std::string line;
  line.reserve(key.size() + value.size() + 3);
  line.append(key);
  line.push_back(' ');
  line.append(value);
  line += "\r\n";
  return line;
}

std::string TksDocumentWriter::HeaderText(TksPDFVersion version) {
  return std::string("%PDF-") + PDFVersionText(version) + "\r\n%\xE2\xE3\xCF\xD3\r\n";
}

std::string TksDocumentWriter::XRefEntry(int64_t offset, int32_t generation, char letter) {
  if (offset < 0 || offset > kMaxXRefOffset)
    throw ESaveError(ksFormat(ksres::SOffsetTooLarge, NumberText(offset).c_str()));
  if (generation < 0 || generation > 99999) {
    char line[48];
    int n = std::snprintf(line, sizeof line, "%.10lld %.5d %c\r\n", static_cast<long long>(offset), generation, letter);
    return std::string(line, static_cast<size_t>(n));
  }
  // One entry per object: digits placed by hand rather than through printf.
  std::string line = "0000000000 00000 n\r\n";
  for (int i = 9; offset > 0; --i, offset /= 10) line[static_cast<size_t>(i)] = static_cast<char>('0' + offset % 10);
  for (int i = 15; generation > 0; --i, generation /= 10) line[static_cast<size_t>(i)] = static_cast<char>('0' + generation % 10);
  line[17] = letter;
  return line;
}

std::string TksDocumentWriter::ValueText(int32_t context, const TksPDFObject* value) {
  if (value && value->ObjectType == otStream) {
    std::unique_ptr<TksPDFDictObject> dict;
    std::string owned;
    std::string_view bytes;
    PrepareStream(context, *static_cast<const TksPDFStreamObject*>(value), dict, owned, bytes);
    TksSaveTextForm form(*this, doc_, context);
    std::string text = ObjectToText(dict.get(), &form);
    text += kStreamDataOpen;
    text.append(bytes);
    text += kStreamDataClose;
    return text;
  }
  TksSaveTextForm form(*this, doc_, context);
  return ObjectToText(value, &form);
}

// ---- streams ----

bool TksDocumentWriter::EncryptBytesForSave(int32_t objectNumber, const TksPDFDictObject* dict,
                                               std::string_view bytes, std::string& encrypted) {
  if (!doc_.IsEncryptionEnabled()) return false;
  if (!doc_.Encryptor) doc_.CreateEncryptionHandler();
  if (!doc_.Encryptor->EncryptsStream(dict)) return false;
  encrypted = doc_.EncryptData(bytes, objectNumber, dict);
  return true;
}

void TksDocumentWriter::WriteEncryptionDictionary() {
  std::unique_ptr<TksPDFDictObject> dict = doc_.BuildEncryptionDictionary();
  encryptNumber_ = ++nextNumber_;
  // Context -1: the dictionary's own strings are the keys, never encrypted.
  WriteFramedObject(encryptNumber_, ValueText(-1, dict.get()));
}

bool TksDocumentWriter::RewriteMetadataVersion(const TksPDFDictObject& dict, std::string_view bytes,
                                               std::string& rewritten) {
  // Packets are stored unfiltered as a rule, so that readers find them; Flate alone (as
  // some writers compress them) is undone and done again, other filters stay as they are.
  const TksPDFObject* filter = dict.Lookup("/Filter");
  if (filter && filter->ObjectType == otArray && AsArray(filter)->Count() == 1) filter = AsArray(filter)->GetItem(0);
  const bool flate = IsName(filter, "/FlateDecode");
  const TksPDFObject* parms = dict.Lookup("/DecodeParms");
  const bool unfiltered = !filter || filter->ObjectType == otNull || (filter->ObjectType == otArray && AsArray(filter)->Count() == 0);
  if (!unfiltered && !(flate && (!parms || parms->ObjectType == otNull))) {
    doc_.Warning(ksres::SXmpFiltered);
    return false;
  }
  std::string packet;
  if (flate) {
    try {
      packet = FlateDecode(bytes, kMaxMetadataPacket);
    } catch (const Exception&) {
      doc_.Warning(ksres::SXmpUnparsed);
      return false;
    }
  } else {
    packet.assign(bytes);
  }
  switch (SetXmpPDFVersion(packet, PDFVersionText(doc_.PDFVersion))) {
    case TksXmpVersionResult::Rewritten:
      rewritten = flate ? FlateCompress(packet, 2) : std::move(packet);
      return true;
    case TksXmpVersionResult::Unparsed:
      doc_.Warning(ksres::SXmpUnparsed);
      return false;
    default:
      return false;
  }
}

void TksDocumentWriter::PrepareStream(int32_t context, const TksPDFStreamObject& stream,
                                         std::unique_ptr<TksPDFDictObject>& dict, std::string& owned,
                                         std::string_view& bytes, bool catalogMetadata) {
  // The document's own stream is never changed by a save: everything below works on copies.
  dict = stream.Dict ? stream.Dict->CloneDict() : std::make_unique<TksPDFDictObject>();
  bytes = stream.Data ? stream.Data->View() : std::string_view();

  // The packet says the version the header says; encryption (or its absence under
  // /EncryptMetadata false) follows as for any stream.
  if (catalogMetadata && RewriteMetadataVersion(*dict, bytes, owned)) bytes = owned;

  // Works on copies: the stream keeps the bytes it was read with for a later save. The
  // data are compressed from where they are (a worker thread may have done it already).
  if (doc_.Compression.Enabled && CompressesOnSave(doc_.Compression, *doc_.Store, *dict)) {
    std::string packed;
    if (!compressAhead_ || !compressAhead_->Take(&stream, packed)) packed = CompressStreamData(doc_.Compression, bytes);
    owned = ApplyCompressionOnSave(doc_.Compression, *doc_.Store, *dict, std::string(), &packed);
    bytes = owned;
  }

  std::string encrypted;
  if (context != -1 && EncryptBytesForSave(context, dict.get(), bytes, encrypted)) {
    owned = std::move(encrypted);
    bytes = owned;
  }

  // A "/Length" that disagrees with the bytes (a damaged source whose data were recovered)
  // would make the output unreadable; the bytes written decide it. It is always written
  // directly: the walk does not keep the objects that held lengths.
  const int64_t declared = IntegerValue(dict->Lookup("/Length")).value_or(-1);
  const int64_t actual = static_cast<int64_t>(bytes.size());
  if (declared != actual) {
    if (actual <= INT32_MAX)
      dict->SetInteger("/Length", static_cast<int32_t>(actual));
    else
      dict->SetObject("/Length", std::make_unique<TksPDFInt64Object>(actual));
  }
}

// ---- framing ----

void TksDocumentWriter::RecordOffset(int32_t number) {
  const int64_t offset = output_->Position();
  // A cross-reference stream has room for any offset.
  if (!packing_ && offset > kMaxXRefOffset) throw ESaveError(ksFormat(ksres::SOffsetTooLarge, NumberText(offset).c_str()));
  SetEntry(number, 1, offset, 0);
}

void TksDocumentWriter::SetEntry(int32_t number, uint8_t type, int64_t field2, int32_t field3) {
  // Entry i belongs to object i + 1. A table's objects arrive in number order; objects
  // packed into a stream get their entries when the stream is written, after later ones.
  const auto count = static_cast<int32_t>(entries_.size());
  if (number <= 0 || (!packing_ && number != count + 1)) throw EUnexpectedError(ksres::SUnexpectedError);
  if (number > count) entries_.resize(static_cast<size_t>(number));
  TksOutputEntry& entry = entries_[static_cast<size_t>(number) - 1];
  if (entry.Type != 0) throw EUnexpectedError(ksres::SUnexpectedError);
  entry = {field2, field3, type};
}

void TksDocumentWriter::WriteFramedObject(int32_t number, std::string_view body) {
  RecordOffset(number);
  std::string head = "\r\n";
  AppendNumber(head, number);
  head += " 0 obj\r\n";
  output_->WriteText(head);
  output_->WriteText(body);
  output_->WriteText("\r\nendobj\r\n");
}

void TksDocumentWriter::WriteStreamObject(TksPDFIndirectObject& object, const TksPDFStreamObject& stream) {
  std::unique_ptr<TksPDFDictObject> dict;
  std::string owned;
  std::string_view bytes;
  PrepareStream(object.SaveNumber, stream, dict, owned, bytes, &object == metadataObject_);
  RecordOffset(object.SaveNumber);
  TksSaveTextForm form(*this, doc_, object.SaveNumber);
  std::string head = "\r\n";
  AppendNumber(head, object.SaveNumber);
  head += " 0 obj\r\n";
  AppendObjectText(head, dict.get(), &form);
  head += kStreamDataOpen;
  output_->WriteText(head);
  // Straight from the stream's data: a large stream is never copied into one text, and
  // one still in the source file is copied from the file.
  auto inSource = [this](std::string_view data) {
    const auto* at = reinterpret_cast<const uint8_t*>(data.data());
    return doc_.SourceFile && !data.empty() && at >= doc_.SourceFile->data() &&
           at + data.size() <= doc_.SourceFile->data() + doc_.SourceFile->size();
  };
  if (inSource(bytes) && bytes.size() >= kCopyFromSourceAtLeast) {
    output_->CopyFromFile(doc_.SourceFile->fd(), reinterpret_cast<const uint8_t*>(bytes.data()) - doc_.SourceFile->data(),
                          static_cast<int64_t>(bytes.size()));
  } else {
    output_->WriteText(bytes);
  }
  // The pages of the source around the data (its dictionary read by the load, the data
  // read through the mapping unless the kernel copied them) are resident; they are handed
  // back now and then, only the range passed since the last time, so the cost follows
  // the bytes written rather than the size of the source.
  const std::string_view read = stream.Data ? stream.Data->View() : std::string_view();
  if (inSource(read)) {
    const int64_t at = reinterpret_cast<const uint8_t*>(read.data()) - doc_.SourceFile->data();
    releaseFrom_ = std::min(releaseFrom_, std::max<int64_t>(at - 4096, 0));
    releaseTo_ = std::max(releaseTo_, at + static_cast<int64_t>(read.size()) + 4096);
    sourceBytesSincePageRelease_ += static_cast<int64_t>(read.size()) + 4096;
    if (sourceBytesSincePageRelease_ >= kSourceBytesBetweenPageReleases) {
      doc_.SourceFile->ReleasePages(static_cast<uint64_t>(releaseFrom_), static_cast<uint64_t>(releaseTo_ - releaseFrom_));
      sourceBytesSincePageRelease_ = 0;
      releaseFrom_ = INT64_MAX;
      releaseTo_ = 0;
    }
  }
  output_->WriteText(kStreamDataClose);
  output_->WriteText("\r\nendobj\r\n");
}

void TksDocumentWriter::WriteIndirectObject(TksPDFIndirectObject& object) {
  TksPDFObject* value = object.Value.get();
  if (value && value->ObjectType == otStream) {
    WriteStreamObject(object, *static_cast<const TksPDFStreamObject*>(value));
    return;
  }
  const int64_t group = PackGroupOf(&object);
  // An object without a value is written as null, never as an empty body.
  WriteObject(object.SaveNumber, group,
              value ? ValueText(StringContext(object.SaveNumber, group), value) : std::string("null"));
}

// ---- object streams ----

int64_t TksDocumentWriter::PackGroupOf(const TksPDFIndirectObject* object) const {
  if (!packing_) return -1;
  if (!object) return rebuiltGroup_;
  if (object->Value && object->Value->ObjectType == otStream) return -1;
  if (doc_.ObjectStreams == osGenerate) return 0;
  // Preserved: the object stream the source kept it in, known by that stream's number.
  if (object->DocumentID != doc_.DocumentID || object->Generation != 0) return -1;
  const TksXRefItem* table = nullptr;
  const TksXRefStmItem* stream = nullptr;
  doc_.EntryInForce(object->ObjectNumber, table, stream);
  return stream && stream->EntryType == 2 ? stream->Field2 : -1;
}

void TksDocumentWriter::PlanObjectStreams() {
  packing_ = doc_.ObjectStreams != osDisable;
  rebuiltGroup_ = -1;
  if (!packing_) return;
  if (doc_.ObjectStreams == osGenerate) {
    rebuiltGroup_ = 0;
  } else {
    // The catalog, information and page tree node the save builds go where the source
    // kept its catalog; each preserved group is written once it holds all it receives.
    const TksXRefItem* table = nullptr;
    const TksXRefStmItem* stream = nullptr;
    doc_.EntryInForce(doc_.Trailer.RootNumber, table, stream);
    if (stream && stream->EntryType == 2) {
      rebuiltGroup_ = stream->Field2;
      packs_[rebuiltGroup_].expected = 3;
    }
    for (TksPDFObjectStore* store : {doc_.Store.get(), saveStore_.get()})
      for (int32_t i = 0; i < store->Count(); ++i) {
        const TksPDFIndirectObject* object = store->Items(i);
        if (object->SaveNumber <= 0 || duplicates_.count(object)) continue;
        if (const int64_t group = PackGroupOf(object); group >= 0) ++packs_[group].expected;
      }
    // A source without object streams keeps its classic table.
    packing_ = !packs_.empty();
  }
  if (packing_ && doc_.PDFVersion < pvPDF15)
    throw ESaveError(ksFormat(ksres::SObjectStreamsNeedVersion, PDFVersionText(doc_.PDFVersion)));
  packLevel_ = doc_.Compression.Enabled && doc_.Compression.Method == 0 ? doc_.Compression.Level : 2;
}

void TksDocumentWriter::WriteObject(int32_t number, int64_t group, std::string_view body) {
  if (group < 0) {
    WriteFramedObject(number, body);
    return;
  }
  TksPack& pack = packs_[group];
  AppendNumber(pack.pairs, number);
  pack.pairs.push_back(' ');
  AppendNumber(pack.pairs, static_cast<int64_t>(pack.objects.size()));
  pack.pairs.push_back(' ');
  pack.objects.append(body);
  pack.objects.push_back('\n');
  pack.numbers.push_back(number);
  const size_t full = doc_.ObjectStreams == osGenerate ? static_cast<size_t>(kObjectsPerStream)
                                                       : static_cast<size_t>(pack.expected);
  if (pack.numbers.size() >= full) FlushPack(group);
}

void TksDocumentWriter::FlushPack(int64_t group) {
  auto it = packs_.find(group);
  if (it == packs_.end()) return;
  const TksPack pack = std::move(it->second);
  packs_.erase(it);
  if (pack.numbers.empty()) return;
  const int32_t number = ++nextNumber_;
  for (size_t i = 0; i < pack.numbers.size(); ++i) SetEntry(pack.numbers[i], 2, number, static_cast<int32_t>(i));
  std::string data;
  data.reserve(pack.pairs.size() + pack.objects.size());
  data += pack.pairs;
  data += pack.objects;
  std::string bytes = FlateCompress(data, packLevel_);
  // Encrypted as a stream under its own number; the objects inside are not encrypted again.
  TksPDFDictObject kind;
  kind.SetName("/Type", "/ObjStm");
  std::string encrypted;
  if (EncryptBytesForSave(number, &kind, bytes, encrypted)) bytes = std::move(encrypted);
  RecordOffset(number);
  std::string head = "\r\n";
  AppendNumber(head, number);
  head += " 0 obj\r\n<<\r\n/Type /ObjStm\r\n/N ";
  AppendNumber(head, static_cast<int64_t>(pack.numbers.size()));
  head += "\r\n/First ";
  AppendNumber(head, static_cast<int64_t>(pack.pairs.size()));
  head += "\r\n/Filter /FlateDecode\r\n/Length ";
  AppendNumber(head, static_cast<int64_t>(bytes.size()));
  head += "\r\n>>";
  head += kStreamDataOpen;
  output_->WriteText(head);
  output_->WriteText(bytes);
  output_->WriteText(kStreamDataClose);
  output_->WriteText("\r\nendobj\r\n");
}

// ---- the page tree node and the objects ----

void TksDocumentWriter::WritePageTree() {
  doc_.StatusMessage(ksres::SWritingPages);
  std::string kids = "[ ";
  int32_t count = 0;
  for (TksPDFIndirectObject* page : doc_.Pages) {
    // Only pages that are being written can be kids; anything else would be a dangling kid.
    if (!page || page->SaveNumber <= 0) continue;
    if (doc_.Store->Find(*page) != page && !(saveStore_ && saveStore_->Find(*page) == page)) continue;
    kids += ReferenceText(page->SaveNumber);
    kids.push_back(' ');
    ++count;
  }
  kids.push_back(']');
  pagesWritten_ = count;
  std::string body = "<<\r\n/Type /Pages\r\n/Count ";
  AppendNumber(body, count);
  body += "\r\n/Kids ";
  body += kids;
  body += "\r\n>>";
  WriteObject(3, PackGroupOf(nullptr), body);

  // With compression on, worker threads compress the streams ahead of the one being
  // written: a cursor runs over the same objects in the same order and queues them.
  std::unique_ptr<TksCompressAhead> ahead;
  const unsigned threads = doc_.Compression.Enabled ? TksCompressAhead::ThreadsFor(doc_.SaveThreads) : 1;
  if (threads > 1) ahead = std::make_unique<TksCompressAhead>(doc_.Compression, threads);
  compressAhead_ = ahead.get();
  struct ClearOnExit {
    TksCompressAhead*& ahead;
    ~ClearOnExit() { ahead = nullptr; }
  } clear{compressAhead_};
  TksPDFObjectStore* const stores[] = {doc_.Store.get(), saveStore_.get()};
  size_t aheadStore = 0;
  int32_t aheadIndex = 0;
  auto queueAhead = [&] {
    while (ahead && aheadStore < std::size(stores) && ahead->HasRoom()) {
      TksPDFObjectStore* store = stores[aheadStore];
      if (!store || aheadIndex >= store->Count()) {
        ++aheadStore;
        aheadIndex = 0;
        continue;
      }
      const TksPDFIndirectObject* object = store->Items(aheadIndex++);
      if (const TksPDFStreamObject* stream = ToCompressAhead(*object)) ahead->Submit(stream, stream->Data->View());
    }
  };

  const int64_t total = static_cast<int64_t>(doc_.Store->Count()) + (saveStore_ ? saveStore_->Count() : 0);
  int64_t visited = 0;
  for (TksPDFObjectStore* store : stores) {
    if (!store) continue;
    for (int32_t i = 0; i < store->Count(); ++i) {
      queueAhead();
      TksPDFIndirectObject* object = store->Items(i);
      // Numbered by NumberObjects; a duplicate is written as the object it repeats.
      if (object->SaveNumber > 0 && !duplicates_.count(object)) WriteIndirectObject(*object);
      ++visited;
      doc_.IOProgress(static_cast<int>(visited * 100 / total));
    }
  }
}

const TksPDFStreamObject* TksDocumentWriter::ToCompressAhead(const TksPDFIndirectObject& object) const {
  // The packet of the catalog's metadata changes before it is compressed; small data
  // cost less to compress than to hand over.
  if (object.SaveNumber <= 0 || &object == metadataObject_ || duplicates_.count(&object)) return nullptr;
  const TksPDFStreamObject* stream = AsStream(object.Value.get());
  if (!stream || !stream->Data || stream->Data->View().size() < kCompressAheadAtLeast) return nullptr;
  static const TksPDFDictObject kNoEntries;
  try {
    return CompressesOnSave(doc_.Compression, *doc_.Store, stream->Dict ? *stream->Dict : kNoEntries) ? stream
                                                                                                      : nullptr;
  } catch (const std::exception&) {
    return nullptr;  // raised again, with its message, when the writer reaches it
  }
}

// ---- catalog and information ----

void TksDocumentWriter::WriteCatalog() {
  TksPDFCatalog& c = *doc_.Catalog;
  const int64_t group = PackGroupOf(nullptr);
  const int32_t context = StringContext(1, group);
  std::string body = "<<\r\n";
  catalogKeys_.clear();
  wroteExtensions_ = false;
  auto entry = [&](std::string_view key, std::string_view value) {
    std::string line = KeyLine(key, value);
    if (!line.empty()) catalogKeys_.emplace_back(key);
    body += line;
  };
  entry("/Type", "/Catalog");
  entry("/Pages", ReferenceText(3));
  entry("/Metadata", ValueText(context, c.Metadata.get()));
  entry("/PageMode", doc_.PageModeName());
  entry("/PageLayout", doc_.PageLayoutName());
  entry("/Names", ValueText(context, c.Names.get()));
  entry("/Outlines", ValueText(context, c.Outlines.get()));
  TksSaveTextForm form(*this, doc_, context);
  entry("/ViewerPreferences", c.ViewerPreferences.CatalogText(&form));
  entry("/AcroForm", ValueText(context, c.AcroForm.get()));
  entry("/OpenAction", ValueText(context, c.OpenAction.get()));
  entry("/AA", ValueText(context, c.AA.get()));
  // AES-256 came to 1.7 as an extension before 2.0 took it in: readers of 1.7 that know
  // the extension open the file once the catalog declares it (level 3 for revision 5, 8
  // for revision 6).
  wroteExtensions_ =
      doc_.PDFVersion == pvPDF17 && doc_.IsEncryptionEnabled() && doc_.Encryptor && doc_.Encryptor->Version == 5;
  if (wroteExtensions_)
    entry("/Extensions", doc_.Encryptor->Revision == 5 ? "<< /ADBE << /BaseVersion /1.7 /ExtensionLevel 3 >> >>"
                                                       : "<< /ADBE << /BaseVersion /1.7 /ExtensionLevel 8 >> >>");
  // What the catalog does not build (structure tree, language, page labels, layers, ...)
  // follows, so a conversion loses none of it.
  if (c.OtherEntries) {
    const TksPDFDictObject& other = *c.OtherEntries;
    for (int32_t i = 0; i < other.Count(); ++i) {
      const std::string& key = other.KeyAt(i)->Text();
      if (TksPDFCatalog::IsBuiltKey(key)) continue;
      entry(key, ValueText(context, other.ValueAt(i)));
    }
  }
  body += ">>";
  WriteObject(1, group, body);
}

void TksDocumentWriter::WriteInformation() {
  const int64_t group = PackGroupOf(nullptr);
  WriteObject(2, group, ValueText(StringContext(2, group), &doc_.Info().Dictionary()));
}

// ---- cross-reference table and trailer ----

std::string TksDocumentWriter::IDText() {
  if (!doc_.DeterministicID) return doc_.Trailer.IDArray ? ValueText(-1, doc_.Trailer.IDArray.get()) : std::string();
  // The first element names the document across its versions: the source's when it has
  // one; the second this version of it, from what was written.
  const std::string digest = BytesToHexDigits(static_cast<TksDigestStream*>(output_)->Digest());
  std::string first = digest;
  if (const TksPDFArrayObject* id = doc_.Trailer.IDArray.get(); id && id->Count() >= 1)
    if (const auto* s = AsString(id->GetItem(0))) first = BytesToHexDigits(s->Bytes());
  return "[ <" + first + "> <" + digest + "> ]";
}

void TksDocumentWriter::CheckEveryEntryWritten() const {
  if (static_cast<int32_t>(entries_.size()) != nextNumber_) throw EUnexpectedError(ksres::SUnexpectedError);
  for (const TksOutputEntry& entry : entries_)
    if (entry.Type == 0) throw EUnexpectedError(ksres::SUnexpectedError);
}

void TksDocumentWriter::WriteCrossReferenceStream() {
  const int32_t number = ++nextNumber_;
  xrefStreamNumber_ = number;
  // startxref names the object itself: readers look for "N 0 obj" right there.
  output_->WriteText("\r\n");
  xrefPosition_ = output_->Position();
  RecordOffset(number);
  CheckEveryEntryWritten();
  int64_t largest2 = 0;
  int32_t largest3 = 0;
  for (const TksOutputEntry& entry : entries_) {
    largest2 = std::max(largest2, entry.Field2);
    largest3 = std::max(largest3, entry.Field3);
  }
  const int width2 = FieldWidth(largest2), width3 = FieldWidth(largest3);
  const std::string data = FlateCompress(XRefStreamRows(entries_, width2, width3), packLevel_);
  const int32_t size = static_cast<int32_t>(entries_.size()) + 1;

  // Never encrypted: a reader needs it to find the encryption dictionary.
  std::string text;
  AppendNumber(text, number);
  text += " 0 obj\r\n<<\r\n/Type /XRef\r\n";
  text += KeyLine("/Size", NumberText(size));
  text += KeyLine("/W", "[ 1 " + NumberText(width2) + " " + NumberText(width3) + " ]");
  text += KeyLine("/Root", ReferenceText(1));
  text += KeyLine("/Info", ReferenceText(2));
  text += KeyLine("/ID", IDText());
  if (encryptNumber_ > 0) text += KeyLine("/Encrypt", ReferenceText(encryptNumber_));
  text += "/Filter /FlateDecode\r\n/DecodeParms << /Columns ";
  AppendNumber(text, 1 + width2 + width3);
  text += " /Predictor 12 >>\r\n";
  text += KeyLine("/Length", NumberText(static_cast<int64_t>(data.size())));
  text += ">>";
  text += kStreamDataOpen;
  output_->WriteText(text);
  output_->WriteText(data);
  std::string tail(kStreamDataClose);
  tail += "\r\nendobj\r\nstartxref\r\n";
  AppendNumber(tail, xrefPosition_);
  tail += "\r\n%%EOF\r\n";
  output_->WriteText(tail);
}

void TksDocumentWriter::WriteCrossReference() {
  const int64_t xrefPosition = output_->Position();
  xrefPosition_ = xrefPosition;
  CheckEveryEntryWritten();
  const int32_t size = static_cast<int32_t>(entries_.size()) + 1;
  std::string head = "xref\r\n0 ";
  AppendNumber(head, size);
  head += "\r\n";
  head += XRefEntry(0, 65535, 'f');
  output_->WriteText(head);
  std::string block;
  block.reserve(20 * 4096);
  for (const TksOutputEntry& entry : entries_) {
    block += XRefEntry(entry.Field2, 0, 'n');
    if (block.size() >= 20 * 4096) {
      output_->WriteText(block);
      block.clear();
    }
  }
  output_->WriteText(block);

  std::string trailer = "trailer\r\n<<\r\n";
  trailer += KeyLine("/Size", NumberText(size));
  trailer += KeyLine("/Root", ReferenceText(1));
  trailer += KeyLine("/Info", ReferenceText(2));
  trailer += KeyLine("/ID", IDText());
  if (encryptNumber_ > 0) trailer += KeyLine("/Encrypt", ReferenceText(encryptNumber_));
  trailer += ">>\r\nstartxref\r\n";
  AppendNumber(trailer, xrefPosition);
  trailer += "\r\n%%EOF\r\n";
  output_->WriteText(trailer);
}
