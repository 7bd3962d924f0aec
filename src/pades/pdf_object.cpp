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
  if (it != entries_.end() - 1) *it = std::move(entries_.back());
  entries_.pop_back();
  return true;
}

bool operator==(const Dictionary& a, const Dictionary& b) { return a.entries_ == b.entries_; }

}  // namespace veltrano::pades
