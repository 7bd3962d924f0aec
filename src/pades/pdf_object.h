#pragma once

// The PDF object model: the values the reader yields and the writer serialises.

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/bytes.h"

namespace veltrano::pades {

class Object;

struct Null {
  friend bool operator==(const Null&, const Null&) = default;
};

// Name bytes without the leading slash, #xx escapes resolved.
struct Name {
  std::string bytes;
  friend bool operator==(const Name&, const Name&) = default;
};

enum class StringForm { kLiteral, kHexadecimal };

struct String {
  std::string bytes;
  StringForm form = StringForm::kLiteral;
  friend bool operator==(const String&, const String&) = default;
};

using Array = std::vector<Object>;

struct DictionaryEntry;

// An ordered map from name bytes to values. Entries are written in this order: a dictionary read
// from a file keeps the file's order, a new key is appended, a replaced key keeps its place, and
// removal moves the last entry into the removed entry's slot.
class Dictionary {
 public:
  Dictionary() = default;
  Dictionary(const Dictionary&);
  Dictionary(Dictionary&&) noexcept;
  Dictionary& operator=(const Dictionary&);
  Dictionary& operator=(Dictionary&&) noexcept;
  ~Dictionary();

  // As if each entry were set in turn (a repeated key keeps its first place and takes the later
  // value), in time linear in the number of entries.
  static Dictionary from_entries(std::vector<DictionaryEntry> entries);

  const Object* find(std::string_view key) const;
  Object* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  void set(std::string key, Object value);
  // Returns whether the key was present.
  bool remove(std::string_view key);

  const std::vector<DictionaryEntry>& entries() const { return entries_; }
  std::size_t size() const;
  bool empty() const;

  friend bool operator==(const Dictionary&, const Dictionary&);

 private:
  std::vector<DictionaryEntry> entries_;
};

struct Stream {
  Dictionary dictionary;
  Bytes content;  // as stored in the file, filters not applied
  friend bool operator==(const Stream&, const Stream&) = default;
};

struct Reference {
  std::uint32_t number = 0;
  std::uint16_t generation = 0;
  friend bool operator==(const Reference&, const Reference&) = default;
};

// Object numbers a document may use lie below this: 8,388,607 is the largest the format allows,
// and an update takes the number after the document's highest. A number at or above it, from a
// table, a stream, a reference or an object header, marks the document damaged.
inline constexpr std::uint64_t kObjectNumberEnd = 8'388'607;
inline constexpr std::uint64_t kMaxGeneration = 65'535;

// An indirect object's identifier, ordered by number, then generation.
struct ObjectId {
  std::uint32_t number = 0;
  std::uint16_t generation = 0;
  friend auto operator<=>(const ObjectId&, const ObjectId&) = default;
};

enum class ObjectType {
  kNull,
  kBoolean,
  kInteger,
  kReal,
  kName,
  kString,
  kArray,
  kDictionary,
  kStream,
  kReference
};

// The word the reader's messages use for a type ("Dictionary", "Reference", ...).
std::string_view type_word(ObjectType type);

class Object {
 public:
  using Value =
      std::variant<Null, bool, std::int64_t, float, Name, String, Array, Dictionary, Stream, Reference>;

  Object() = default;
  Object(Null) {}
  Object(bool value) : value_(value) {}
  Object(std::int64_t value) : value_(value) {}
  Object(int value) : value_(std::int64_t{value}) {}
  Object(float value) : value_(value) {}
  Object(Name value) : value_(std::move(value)) {}
  Object(String value) : value_(std::move(value)) {}
  Object(Array value) : value_(std::move(value)) {}
  Object(Dictionary value) : value_(std::move(value)) {}
  Object(Stream value) : value_(std::move(value)) {}
  Object(Reference value) : value_(value) {}
  Object(const char*) = delete;  // would silently become a boolean

  ObjectType type() const { return static_cast<ObjectType>(value_.index()); }

  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }
  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }
  template <typename T>
  T* get_if() {
    return std::get_if<T>(&value_);
  }

  const Value& value() const { return value_; }

  friend bool operator==(const Object&, const Object&) = default;

 private:
  Value value_;
};

struct DictionaryEntry {
  std::string key;
  Object value;
  friend bool operator==(const DictionaryEntry&, const DictionaryEntry&) = default;
};

// Defined once DictionaryEntry is complete: clang instantiates the vector's members eagerly.
inline Dictionary::Dictionary(const Dictionary&) = default;
inline Dictionary::Dictionary(Dictionary&&) noexcept = default;
inline Dictionary& Dictionary::operator=(const Dictionary&) = default;
inline Dictionary& Dictionary::operator=(Dictionary&&) noexcept = default;
inline Dictionary::~Dictionary() = default;
inline std::size_t Dictionary::size() const { return entries_.size(); }
inline bool Dictionary::empty() const { return entries_.empty(); }

inline Name name(std::string bytes) { return Name{std::move(bytes)}; }

// Whether the dictionary's Type is the name `type`.
inline bool has_type(const Dictionary& dictionary, std::string_view type) {
  const Object* value = dictionary.find("Type");
  const auto* type_name = value != nullptr ? value->get_if<Name>() : nullptr;
  return type_name != nullptr && type_name->bytes == type;
}
// A copy of the value `object` points to when it has type T; nullopt for no object.
template <typename T>
std::optional<T> value_as(const Object* object) {
  if (object == nullptr) return std::nullopt;
  if (const T* value = object->get_if<T>()) return *value;
  return std::nullopt;
}

inline Reference reference(ObjectId id) { return Reference{id.number, id.generation}; }
inline ObjectId object_id(Reference ref) { return ObjectId{ref.number, ref.generation}; }

// Calls `visit` on every string in `object`, however deeply nested (a stream's in its
// dictionary), except in the value of the top-level entry `skip_key`; stops at the first false,
// and returns it.
bool for_each_string(Object& object, const std::function<bool(String&)>& visit,
                     std::string_view skip_key = {});

}  // namespace veltrano::pades
