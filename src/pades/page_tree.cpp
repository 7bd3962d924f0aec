/*
 * Reads the page tree through references resolved by the document. The lookups share one manner of
 * failing: a missing entry, an unresolvable object or a value of the wrong type ends in an empty
 * answer, not an error. walk_pages keeps an explicit stack of Kids arrays instead of recursing,
 * and find_first_page is that walk stopped at its first leaf. declared_page_count reads the root's
 * Count alone, so its answer may differ from the number of pages walked.
 */
#include "pades/page_tree.h"

#include <set>
#include <vector>

namespace veltrano::pades {
namespace {

// A dictionary that `object` refers to, when it is a reference to one.
std::optional<Dictionary> referenced_dictionary(const Document& document, const Object& object) {
  const auto* ref = object.get_if<Reference>();
  if (ref == nullptr) return std::nullopt;
  auto target = document.get_object(object_id(*ref));
  if (!target) return std::nullopt;
  // Moving out is allowed because `target` is this function's own result object.
  if (auto* dictionary = target->get_if<Dictionary>()) return std::move(*dictionary);
  return std::nullopt;
}

// The entry `key` of `dictionary`, resolved, when it is an array.
std::optional<Array> entry_as_array(const Document& document, const Dictionary& dictionary,
                                    std::string_view key) {
  const Object* entry = dictionary.find(key);
  if (entry == nullptr) return std::nullopt;
  auto resolved = document.resolve(*entry);
  if (!resolved) return std::nullopt;
  if (auto* array = resolved->get_if<Array>()) return std::move(*array);
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> declared_page_count(const Document& document, const Dictionary& catalog) {
  const Object* pages = catalog.find("Pages");
  if (pages == nullptr) return std::nullopt;
  const auto root = referenced_dictionary(document, *pages);
  if (!root) return std::nullopt;
  const Object* count = root->find("Count");
  if (count == nullptr) return std::nullopt;
  auto resolved = document.resolve(*count);
  if (!resolved) return std::nullopt;
  const auto* value = resolved->get_if<std::int64_t>();
  // A negative count is treated as absent, since the cast below would turn -1 into an enormous
  // size.
  if (value == nullptr || *value < 0) return std::nullopt;
  return static_cast<std::size_t>(*value);
}

void walk_pages(const Document& document, const Dictionary& catalog,
                const std::function<bool(ObjectId page)>& visit) {
  const Object* pages = catalog.find("Pages");
  if (pages == nullptr) return;
  const auto root = referenced_dictionary(document, *pages);
  if (!root) return;
  auto root_kids = entry_as_array(document, *root, "Kids");
  if (!root_kids) return;

  struct Level {
    Array kids;
    std::size_t next = 0;
  };
  std::vector<Level> stack;
  stack.push_back(Level{std::move(*root_kids), 0});
  // A node entered once and left without a page has none; a tree that loops back to it is cut.
  std::set<ObjectId> entered{object_id(*pages->get_if<Reference>())};
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next >= level.kids.size()) {
      stack.pop_back();
      continue;
    }
    // Advancing `next` before descending makes this level resume at the following sibling once the
    // child level is popped.
    const Object kid = level.kids[level.next++];
    const auto node = referenced_dictionary(document, kid);
    if (!node) continue;
    const ObjectId id = object_id(*kid.get_if<Reference>());
    if (has_type(*node, "Page")) {
      if (!visit(id)) return;
      continue;
    }
    if (!has_type(*node, "Pages")) continue;
    // `level` is not used past this point: pushing may move the stack.
    if (stack.size() >= kPageWalkStackLimit || entered.contains(id)) continue;
    auto kids = entry_as_array(document, *node, "Kids");
    if (!kids) continue;
    entered.insert(id);
    stack.push_back(Level{std::move(*kids), 0});
  }
}

std::optional<ObjectId> find_first_page(const Document& document, const Dictionary& catalog) {
  std::optional<ObjectId> first;
  walk_pages(document, catalog, [&first](ObjectId page) {
    first = page;
    // Returning false ends the walk at once, so later kids are not loaded.
    return false;
  });
  return first;
}

}  // namespace veltrano::pades
