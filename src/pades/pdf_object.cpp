/*
 * Implements the dictionary behind the PDF object model and the walk over an object's strings.
 * Entries sit in a plain vector searched from the front, so a lookup takes time linear in their
 * number; set and the string walk both rely on find. A pointer that find returns may go stale once
 * an entry is added or removed.
 */
#include "pades/pdf_object.h"

#include <algorithm>
#include <unordered_map>

namespace veltrano::pades {

std::string_view type_word(ObjectType type) {
  switch (type) {
    case ObjectType::kNull:
      return "Null";
    case ObjectType::kBoolean:
      return "Boolean";
    case ObjectType::kInteger:
      return "Integer";
    case ObjectType::kReal:
      return "Real";
    case ObjectType::kName:
      return "Name";
    case ObjectType::kString:
      return "String";
    case ObjectType::kArray:
      return "Array";
    case ObjectType::kDictionary:
      return "Dictionary";
    case ObjectType::kStream:
      return "Stream";
    case ObjectType::kReference:
      return "Reference";
  }
  // Reached only by a value outside the enum, as the enumerators all return above.
  return "Null";
}

const Object* Dictionary::find(std::string_view key) const {
  for (const DictionaryEntry& entry : entries_) {
    if (entry.key == key) return &entry.value;
  }
  return nullptr;
}

Object* Dictionary::find(std::string_view key) {
  for (DictionaryEntry& entry : entries_) {
    if (entry.key == key) return &entry.value;
  }
  return nullptr;
}

Dictionary Dictionary::from_entries(std::vector<DictionaryEntry> entries) {
  Dictionary dictionary;
  dictionary.entries_.reserve(entries.size());
  std::unordered_map<std::string, std::size_t> slots;
  for (DictionaryEntry& entry : entries) {
    // The map keeps its own copy of the key, so the entry can be moved from below. Entries A=1,
    // B=2, A=3 end as A=3, B=2.
    const auto [slot, added] = slots.try_emplace(entry.key, dictionary.entries_.size());
    if (added) {
      dictionary.entries_.push_back(std::move(entry));
    } else {
      dictionary.entries_[slot->second].value = std::move(entry.value);
    }
  }
  return dictionary;
}

void Dictionary::set(std::string key, Object value) {
  if (Object* existing = find(key)) {
    *existing = std::move(value);
    return;
  }
  entries_.push_back(DictionaryEntry{std::move(key), std::move(value)});
}

bool Dictionary::remove(std::string_view key) {
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const DictionaryEntry& entry) { return entry.key == key; });
  if (it == entries_.end()) return false;
  // Removing B from A, B, C, D leaves A, D, C. The check avoids moving the last entry onto itself.
  if (it != entries_.end() - 1) *it = std::move(entries_.back());
  entries_.pop_back();
  return true;
}

bool operator==(const Dictionary& a, const Dictionary& b) { return a.entries_ == b.entries_; }

// Recursive calls don't pass `skip_key` on, so a nested entry with the same key is still visited.
bool for_each_string(Object& object, const std::function<bool(String&)>& visit, std::string_view skip_key) {
  if (auto* string = object.get_if<String>()) return visit(*string);
  if (auto* array = object.get_if<Array>()) {
    return std::ranges::all_of(*array, [&](Object& element) { return for_each_string(element, visit); });
  }
  Dictionary* dictionary = object.get_if<Dictionary>();
  if (auto* stream = object.get_if<Stream>()) dictionary = &stream->dictionary;
  if (dictionary == nullptr) return true;
  // entries() is read-only, so each value is looked up again by key to get one that can be
  // changed.
  for (const DictionaryEntry& entry : dictionary->entries()) {
    // Only the value changes, in place: the entries stay where they are.
    if (entry.key != skip_key && !for_each_string(*dictionary->find(entry.key), visit)) return false;
  }
  return true;
}

}  // namespace veltrano::pades
