#include "pades/damaged_document.h"

#include <string_view>

#include "pades/page_tree.h"

namespace veltrano::pades {

namespace {

// The failures of cross-reference data that readers answer by scanning the file.
bool is_damaged_table(const ReadError& error) {
  if (error.beyond_number_limits) return false;
  const std::string_view text = error.text;
  return text == "couldn't parse input: invalid cross reference table" ||
         text == "couldn't parse input: invalid file trailer" ||
         text.starts_with("failed parsing cross reference table:");
}

ReadResult<Dictionary> dictionary_of(const Document& document, const Object* object) {
  if (object == nullptr) return read_error("missing");
  auto resolved = document.resolve(*object);
  if (!resolved) return std::unexpected(resolved.error());
  auto dictionary = as_dictionary(*resolved);
  if (!dictionary) return std::unexpected(dictionary.error());
  return **dictionary;
}

// A lookup that failed because the cross-reference data does not match the file: the entry
// leads elsewhere than the object, or to an object stream that is not there.
bool is_misplaced(const ReadError& error) {
  if (error.beyond_number_limits) return false;
  const std::string_view text = error.text;
  return text == "found object ID does not match expected object ID" || text == "invalid byte offset" ||
         text.starts_with("invalid indirect object at byte offset") ||
         text.starts_with("invalid object stream") ||
         text == "couldn't parse input: invalid cross reference table";
}

// The object `object` refers to fails to look up because its entry is misplaced.
bool misplaced(const Document& document, const Object* object) {
  const auto* ref = object != nullptr ? object->get_if<Reference>() : nullptr;
  if (ref == nullptr) return false;
  auto found = document.get_object(object_id(*ref));
  return !found && is_misplaced(found.error());
}

// The catalog, the page tree's root, the first page or the form (when the catalog names one)
// fail to look up because their entries are misplaced.
bool update_lookups_misplaced(const Document& document) {
  const Object* root = document.trailer().find("Root");
  if (misplaced(document, root)) return true;
  auto catalog = dictionary_of(document, root);
  if (!catalog) return false;
  if (misplaced(document, catalog->find("Pages")) || misplaced(document, catalog->find("AcroForm")))
    return true;
  const auto page = find_first_page(document, *catalog);
  if (!page) return false;
  const Object page_reference(reference(*page));
  return misplaced(document, &page_reference);
}

// A field of the form, or one of its kids, that is a signature field with a value.
bool has_signed_field(const Document& document) {
  auto catalog = dictionary_of(document, document.trailer().find("Root"));
  if (!catalog) return false;
  auto form = dictionary_of(document, catalog->find("AcroForm"));
  if (!form) return false;
  const auto fields = document.resolved_tree(form->find("Fields") ? *form->find("Fields") : Object(), 3);
  const auto* list = fields.get_if<Array>();
  if (list == nullptr) return false;
  const auto is_signed = [](const Object& field) {
    const auto* dictionary = field.get_if<Dictionary>();
    if (dictionary == nullptr) return false;
    const Object* type = dictionary->find("FT");
    const auto* type_name = type != nullptr ? type->get_if<Name>() : nullptr;
    const Object* value = dictionary->find("V");
    return type_name != nullptr && type_name->bytes == "Sig" && value != nullptr && !value->is<Null>();
  };
  for (const Object& field : *list) {
    if (is_signed(field)) return true;
    const auto* dictionary = field.get_if<Dictionary>();
    const Object* kids = dictionary != nullptr ? dictionary->find("Kids") : nullptr;
    const auto* kid_list = kids != nullptr ? kids->get_if<Array>() : nullptr;
    for (std::size_t i = 0; kid_list != nullptr && i < kid_list->size(); ++i) {
      if (is_signed((*kid_list)[i])) return true;
    }
  }
  return false;
}

ReadResult<Document> refusing_signed(Document document) {
  if (document.has_signature_dictionary() || has_signed_field(document)) {
    return read_error(
        "a tabela de referências cruzadas está danificada e o documento já tem assinaturas; "
        "reconstruí-la invalidaria as assinaturas anteriores");
  }
  return document;
}

}  // namespace

ReadResult<Document> read_for_update(std::shared_ptr<const Bytes> bytes) {
  auto read = Document::read(bytes);
  if (!read) {
    if (!is_damaged_table(read.error())) return read;
    auto rebuilt = Document::rebuild(std::move(bytes));
    // A file in which the scan finds no objects, or numbers past the limits, keeps the reader's
    // own answer; one without a catalog gets the scan's.
    if (!rebuilt) {
      if (rebuilt.error().text == "couldn't parse input: invalid cross reference table") return read;
      return rebuilt;
    }
    return refusing_signed(std::move(*rebuilt));
  }
  // An encrypted document's object streams read only once it is decrypted: its lookups are
  // not tried here.
  if (read->trailer().contains("Encrypt") || !update_lookups_misplaced(*read)) return read;
  auto rebuilt = Document::rebuild(std::move(bytes));
  if (!rebuilt || update_lookups_misplaced(*rebuilt)) return read;
  return refusing_signed(std::move(*rebuilt));
}

}  // namespace veltrano::pades
