#pragma once

// Reads a PDF document lazily: opening it reads only the header, the outline of the
// cross-reference sections and the trailer; each entry and object is read when it is asked
// for, so a damaged object that is never asked for does no harm.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "pades/cross_reference.h"
#include "pades/pdf_object.h"
#include "pades/pdf_parser.h"
#include "pades/read_error.h"
#include "pades/standard_security.h"

namespace veltrano::pades {

// An object a scan of the file found (Document::rebuild): in use at `offset` with `generation`,
// or, `in_stream`, the `index`-th object of object stream number `offset`.
struct ScannedObject {
  std::uint64_t offset = 0;
  std::uint32_t number = 0;
  std::uint32_t index = 0;
  std::uint16_t generation = 0;
  bool in_stream = false;
};
// Ordered by number, one per number: 24 bytes an object, so that even a file of tiny objects
// keeps its map within a few times its own size.
using ScannedObjects = std::vector<ScannedObject>;

class Document {
 public:
  // References followed in a row, and lookups nested inside one another (an indirect stream
  // Length, an object stream), stop at this depth.
  static constexpr int kMaxResolutionDepth = 32;

  // Opens the document that starts at the first "%PDF-" in `bytes` (the first byte when there
  // is none).
  static ReadResult<Document> read(std::shared_ptr<const Bytes> bytes);
  // Opens the document without its cross-reference data, as readers do when that data does not
  // match the file: one pass finds every "N G obj" header, the last definition of a number
  // winning; the objects of object streams count as defined where their stream is; the trailer
  // is the last "trailer" dictionary, else the last cross-reference stream's, its Root replaced
  // by the last /Type /Catalog when it leads to none. A header or trailer naming numbers past
  // the format's limits, or a file without objects, is an error.
  static ReadResult<Document> rebuild(std::shared_ptr<const Bytes> bytes);

  // The digits and dots after "%PDF-".
  const std::string& version() const { return version_; }
  // The newest section's trailer without "Prev" (and "XRefStm" once earlier sections were read).
  const Dictionary& trailer() const { return trailer_; }
  // The number after "startxref".
  std::uint64_t start_of_cross_reference() const { return start_of_cross_reference_; }
  // The largest object number among the entries of all sections together.
  std::uint32_t highest_object_number() const { return cross_reference_.highest_object_number; }
  XrefKind cross_reference_kind() const { return cross_reference_.kind; }
  // Where offset 0 of the document's offsets lies in the bytes: the position of "%PDF-" when a
  // file with leading bytes counts its offsets from the header, else 0.
  std::size_t offset_base() const { return offset_base_; }
  const std::shared_ptr<const Bytes>& bytes() const { return bytes_; }
  // Opened by rebuild: every object, by number, with where the scan found it (offsets counted
  // from offset_base); null for a document read through its cross-reference data.
  const std::shared_ptr<const ScannedObjects>& rebuilt_entries() const { return rebuilt_; }
  // Opened by rebuild and a dictionary with a ByteRange (a signature's) among the objects found.
  bool has_signature_dictionary() const { return signature_dictionary_; }

  // The indirect object `id`, following the cross-reference data and object streams.
  ReadResult<Object> get_object(ObjectId id) const;
  // `object` itself, or the object a chain of references leads to.
  ReadResult<Object> resolve(const Object& object) const;
  // `object` with every reference in it followed, itself and inside dictionaries and arrays down
  // to `depth` levels below it: plain values for code that knows nothing of documents. A
  // reference that leads nowhere becomes null, as does every one after the first
  // kMaxTreeReferences, so that objects shared many times over cannot multiply the work.
  Object resolved_tree(const Object& object, int depth) const;
  static constexpr int kMaxTreeReferences = 256;

  // From now on the strings and streams of objects read from the file come decrypted, except
  // those of the Encrypt dictionary's own object `encrypt` and of cross-reference streams. The
  // objects inside an object stream are not decrypted again: the stream was.
  void decrypt_with(StandardSecurity security, std::optional<ObjectId> encrypt);
  // The security handler given to decrypt_with, if any.
  const StandardSecurity* security() const { return security_ ? &*security_ : nullptr; }

 private:
  struct ObjectStream {
    Bytes data;
    std::size_t first = 0;
    std::vector<std::pair<std::uint32_t, std::size_t>> objects;  // number, offset from `first`
    // The same ordered by number, the first of a repeated number only: for an entry whose index
    // does not lead to its number.
    std::vector<std::pair<std::uint32_t, std::size_t>> by_number;
  };

  Document() = default;
  ReadResult<std::optional<XrefEntry>> find_entry(std::uint32_t number) const;
  ReadResult<Object> get_object_at(ObjectId id, std::uint64_t offset) const;
  ReadResult<Object> get_compressed_object(ObjectId id, const XrefEntry& entry) const;
  ReadResult<const ObjectStream*> object_stream(std::uint32_t number) const;
  ReadResult<std::unique_ptr<ObjectStream>> parse_object_stream(std::uint32_t number) const;
  std::optional<std::uint64_t> stream_length(const Dictionary& dictionary) const;
  Object resolved_tree(const Object& object, int depth, int& references_left) const;
  ReadResult<Object> decrypted(Object object, ObjectId id) const;

  std::shared_ptr<const Bytes> bytes_;
  std::string version_;
  Dictionary trailer_;
  std::uint64_t start_of_cross_reference_ = 0;
  std::size_t offset_base_ = 0;
  CrossReference cross_reference_;  // its trailer moved to trailer_
  std::optional<StandardSecurity> security_;
  std::optional<ObjectId> encrypt_object_;
  std::shared_ptr<const ScannedObjects> rebuilt_;
  bool signature_dictionary_ = false;

  // Lookup state: decoded object streams, and the objects being looked up right now.
  mutable std::map<std::uint32_t, std::unique_ptr<ObjectStream>> object_streams_;
  mutable std::map<std::uint32_t, ReadError> failed_object_streams_;
  mutable EndstreamIndex endstreams_;
  // Decoded object streams are kept while the document is read: together they stay within what
  // the cross-reference streams left of the document's decoded-size budget.
  mutable std::size_t decode_budget_left_ = 0;
  mutable std::set<ObjectId> in_progress_;
};

}  // namespace veltrano::pades
