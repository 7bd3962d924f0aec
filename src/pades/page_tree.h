#pragma once

// The pages of a document in their order.

#include <functional>
#include <optional>

#include "pades/pdf_object.h"
#include "pades/pdf_reader.h"

namespace veltrano::pades {

// Pages nodes still to be resumed during the page walk; a deeper subtree is skipped.
inline constexpr std::size_t kPageWalkStackLimit = 256;

// Walks the page tree under the catalog's "Pages" depth first, in array order, calling `visit`
// with each "Page" leaf until it returns false. Only references to dictionaries are followed;
// nodes of another Type are skipped, and a subtree met again is not walked again.
void walk_pages(const Document& document, const Dictionary& catalog,
                const std::function<bool(ObjectId page)>& visit);

// The page count the root of the page tree declares (its /Count), read without walking the
// tree; nullopt when there is no such count.
std::optional<std::size_t> declared_page_count(const Document& document, const Dictionary& catalog);

// The first page, if there is one.
std::optional<ObjectId> find_first_page(const Document& document, const Dictionary& catalog);

}  // namespace veltrano::pades
