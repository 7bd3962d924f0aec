#include "pades/signature_field.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

#include "pades/appearance/visible_signature.h"
#include "pades/damaged_document.h"
#include "pades/page_tree.h"
#include "pades/signature_fields.h"
#include "pades/text_string.h"
#include "platform/file_time.h"

namespace veltrano::pades {

namespace {

std::unexpected<HostError> step_failed(std::string_view step, const ReadError& error) {
  return sign_failed(std::string(step) + ": " + error.text);
}

// The object behind `object` (itself when direct) when it has type T.
template <typename T>
std::optional<T> resolved_as(const Document& document, const Object& object) {
  const auto resolved = document.resolve(object);
  return resolved ? value_as<T>(&*resolved) : std::nullopt;
}

// The entry `key` of `dictionary`, resolved, when it has type T.
template <typename T>
std::optional<T> entry_as(const Document& document, const Dictionary& dictionary, std::string_view key) {
  const Object* entry = dictionary.find(key);
  if (entry == nullptr) return std::nullopt;
  return resolved_as<T>(document, *entry);
}

// Documents under the standard security handler that open with the empty user password are read
// decrypted from here on. The text of a refusal otherwise.
std::optional<std::string> start_decrypting(Document& document, bool for_signing = true) {
  const Object* encrypt_entry = document.trailer().find("Encrypt");
  if (encrypt_entry == nullptr) return std::nullopt;
  // Read before decryption starts: the Encrypt dictionary itself is never encrypted, nor are
  // the objects its entries refer to.
  const auto encrypt_object = document.resolve(*encrypt_entry);
  if (encrypt_object && encrypt_object->is<Null>()) return std::nullopt;  // the same as no entry
  const Dictionary* encrypt = encrypt_object ? encrypt_object->get_if<Dictionary>() : nullptr;
  if (encrypt == nullptr) return "dicionário de criptografia do PDF inválido";
  // The handler reads CF's crypt filters' entries, three levels down, and the ID's first element.
  const Object plain_encrypt = document.resolved_tree(Object(*encrypt), 3);
  const Object* id_entry = document.trailer().find("ID");
  const std::optional<Object> plain_id =
      id_entry != nullptr ? std::optional<Object>(document.resolved_tree(*id_entry, 1)) : std::nullopt;
  auto security =
      StandardSecurity::open(*plain_encrypt.get_if<Dictionary>(), plain_id ? &*plain_id : nullptr);
  if (!security) return security.error();
  // Adding a signature field is adding an annotation and a form field: a publisher who did not
  // allow that did not allow signing.
  if (for_signing && (security->permissions() & kPermissionAnnotateAndFillForms) == 0) {
    return "as permissões do PDF não permitem adicionar uma assinatura (anotar e preencher formulários)";
  }
  std::optional<ObjectId> encrypt_id;
  if (const auto* ref = encrypt_entry->get_if<Reference>()) encrypt_id = object_id(*ref);
  document.decrypt_with(std::move(*security), encrypt_id);
  return std::nullopt;
}

// Encrypts every string in `object` for object `id` and writes it in hexadecimal; the top-level
// entry `keep_key` (the signature's Contents, which is embedded later) stays as it is.
void encrypt_strings(Object& object, ObjectId id, const StandardSecurity& security,
                     std::string_view keep_key) {
  for_each_string(
      object,
      [&](String& string) {
        const ByteView plain(reinterpret_cast<const std::uint8_t*>(string.bytes.data()), string.bytes.size());
        const Bytes encrypted = security.encrypt(plain, id, security.string_method());
        string = String{std::string(encrypted.begin(), encrypted.end()), StringForm::kHexadecimal};
        return true;
      },
      keep_key);
}

// Writes the key length that the encryption dictionary lacked into a new revision of it (or into
// the trailer copy's, when it is direct), so that readers that would assume another length open
// the signed document too. The dictionary is never encrypted: it joins the update as it is.
void write_key_length(IncrementalUpdate& update, std::int64_t bits) {
  Object* encrypt = update.trailer.find("Encrypt");
  if (encrypt == nullptr) return;
  if (auto* direct = encrypt->get_if<Dictionary>()) {
    direct->set("Length", Object(bits));
    return;
  }
  const auto* ref = encrypt->get_if<Reference>();
  if (ref == nullptr) return;
  auto object = update.previous.get_object(object_id(*ref));
  if (!object || !object->is<Dictionary>()) return;
  object->get_if<Dictionary>()->set("Length", Object(bits));
  update.objects.insert_or_assign(object_id(*ref), std::move(*object));
}

// A document certified with "no changes allowed": the catalog's Perms names a DocMDP signature
// whose DocMDP transform has P 1 (P is 2 when left out).
bool certified_without_changes(const Document& document, const Dictionary& catalog) {
  const auto permissions = entry_as<Dictionary>(document, catalog, "Perms");
  if (!permissions) return false;
  const auto certification = entry_as<Dictionary>(document, *permissions, "DocMDP");
  if (!certification) return false;
  const auto references = entry_as<Array>(document, *certification, "Reference");
  if (!references) return false;
  for (const Object& element : *references) {
    const auto reference = resolved_as<Dictionary>(document, element);
    if (!reference) continue;
    const auto method = entry_as<Name>(document, *reference, "TransformMethod");
    if (!method || method->bytes != "DocMDP") continue;
    const auto parameters = entry_as<Dictionary>(document, *reference, "TransformParams");
    const auto changes = parameters ? entry_as<std::int64_t>(document, *parameters, "P") : std::nullopt;
    if (changes == 1) return true;
  }
  return false;
}

// A field's partial name as text: PDFDocEncoding bytes as they are, UTF-16BE (behind its byte
// order mark) when every character is ASCII.
std::string partial_name(const String& name) {
  const std::string& bytes = name.bytes;
  if (bytes.size() < 2 || bytes[0] != '\xFE' || bytes[1] != '\xFF' || bytes.size() % 2 != 0) return bytes;
  std::string text;
  for (std::size_t i = 2; i < bytes.size(); i += 2) {
    if (bytes[i] != '\0' || static_cast<unsigned char>(bytes[i + 1]) > 0x7F) return bytes;
    text.push_back(bytes[i + 1]);
  }
  return text;
}

// "Signature1", or when a top-level field already has that partial name, the first of
// "Signature2", "Signature3", ... that none has: fields sharing a name must share their value.
std::string new_field_name(const Document& document, const Array& fields) {
  std::set<std::string> taken;
  for (const Object& field : fields) {
    const auto dictionary = resolved_as<Dictionary>(document, field);
    if (!dictionary) continue;
    const auto name = entry_as<String>(document, *dictionary, "T");
    if (name) taken.insert(partial_name(*name));
  }
  for (std::size_t number = 1;; ++number) {
    std::string candidate = "Signature" + std::to_string(number);
    if (!taken.contains(candidate)) return candidate;
  }
}

// The existing annotations of the page: a direct array, or an array behind a reference.
Array existing_annotations(const Document& document, const Dictionary& page) {
  const Object* annots = page.find("Annots");
  if (annots == nullptr) return {};
  if (const auto* array = annots->get_if<Array>()) return *array;
  if (const auto* ref = annots->get_if<Reference>()) {
    auto target = document.get_object(object_id(*ref));
    if (target) {
      if (auto* array = target->get_if<Array>()) return std::move(*array);
    }
  }
  return {};
}

// The existing field a signature goes into, with its first widget's page and box.
struct ChosenField {
  FormField field;
  ObjectId widget;
  WidgetPages::Place place;
  std::optional<PlacedBox> rect;
};

Result<ChosenField> chosen_field(const Document& document, const Dictionary& catalog, const std::string& name,
                                 const Appearance* appearance) {
  const std::string quoted = "“" + name + "”";
  if (appearance != nullptr && (appearance->page_given || appearance->rect)) {
    return fail(
        kBadRequest,
        "appearance.page e appearance.rect não se usam com field: o carimbo vai na caixa do campo " + quoted);
  }
  std::vector<FormField> fields = form_fields(document, catalog);
  const std::string listing = "; campos de assinatura vazios: " + empty_signature_field_names(fields);
  const auto found = std::ranges::find(fields, name, &FormField::name);
  if (found == fields.end()) return fail(kBadRequest, "campo " + quoted + " não existe" + listing);
  if (!found->signature)
    return fail(kBadRequest, "campo " + quoted + " não é um campo de assinatura" + listing);
  if (found->filled) return fail(kBadRequest, "campo " + quoted + " já está assinado" + listing);
  if (found->locked) {
    return fail(kBadRequest,
                "o campo " + quoted +
                    " tem /Lock, que o assinador não aplica; assine em outro campo ou sem indicar "
                    "field" +
                    listing);
  }
  // The field's new revision and its widget's replace objects of their own numbers.
  if (!found->id)
    return sign_failed("o campo " + quoted + " não é um objeto próprio e não pode receber a assinatura");
  if (!found->widget) return sign_failed("o campo " + quoted + " não tem widget");
  const auto place = WidgetPages::of(document, catalog).page_of(*found->widget, found->widget_dictionary);
  if (!place) return sign_failed("o widget do campo " + quoted + " não está em nenhuma página");
  std::optional<PlacedBox> rect = widget_rect(document, found->widget_dictionary);
  if (appearance != nullptr && (!rect || !(rect->width > 0) || !(rect->height > 0))) {
    return fail(kBadRequest,
                "o campo " + quoted + " não tem caixa visível para o carimbo; assine sem appearance");
  }
  const ObjectId widget = *found->widget;
  return ChosenField{std::move(*found), widget, *place, rect};
}

// The reason, location and contact the request gives, as the signature dictionary's text strings.
void set_texts(Dictionary& signature, const SignatureOptions& options) {
  if (options.reason) signature.set("Reason", Object(text_string(*options.reason)));
  if (options.location) signature.set("Location", Object(text_string(*options.location)));
  if (options.contact_info) signature.set("ContactInfo", Object(text_string(*options.contact_info)));
}

}  // namespace

std::optional<std::string> pdf_date(platform::FileTime reading) {
  const std::optional<platform::CivilTime> time = platform::civil_time_from_file_time(reading);
  if (!time) return std::nullopt;
  char text[32];
  const int length = std::snprintf(text, sizeof text, "D:%04d%02d%02d%02d%02d%02d+00'00'", time->year,
                                   time->month, time->day, time->hour, time->minute, time->second);
  if (length != 23) return std::nullopt;
  return std::string(text, 23);
}

Result<IncrementalUpdate> prepare_signature_field(Bytes document, platform::FileTime signing_time,
                                                  const Appearance* appearance, std::size_t signature_room,
                                                  const SignatureOptions& options) {
  // Not make_shared: its deleter lookup compares type_info, whose inline C++23 definition
  // collides with libstdc++'s own in MinGW-w64 GCC 12 static links.
  return prepare_signature_field(std::shared_ptr<Bytes>(new Bytes(std::move(document))), signing_time,
                                 appearance, signature_room, options);
}

Result<IncrementalUpdate> prepare_signature_field(std::shared_ptr<Bytes> input,
                                                  platform::FileTime signing_time,
                                                  const Appearance* appearance, std::size_t signature_room,
                                                  const SignatureOptions& options) {
  auto read = read_for_update(input);
  if (!read) return step_failed("load PDF", read.error());
  Document document = std::move(*read);

  if (auto refusal = start_decrypting(document)) return sign_failed(std::move(*refusal));

  auto root_entry = required_entry(document.trailer(), "Root");
  if (!root_entry) return step_failed("/Root", root_entry.error());
  auto root = as_reference(**root_entry);
  if (!root) return step_failed("/Root", root.error());
  const ObjectId catalog_id = object_id(*root);

  auto catalog_object = document.get_object(catalog_id);
  if (!catalog_object) return step_failed("catálogo", catalog_object.error());
  auto catalog_dictionary = as_dictionary(*catalog_object);
  if (!catalog_dictionary) return step_failed("catálogo", catalog_dictionary.error());
  Dictionary catalog = **catalog_dictionary;

  const auto page_id = find_first_page(document, catalog);
  if (!page_id) return sign_failed("PDF sem páginas");
  if (certified_without_changes(document, catalog)) {
    return sign_failed(
        "documento certificado sem permissão de alterações: uma nova assinatura invalidaria a "
        "certificação");
  }

  auto page_object = document.get_object(*page_id);
  if (!page_object) return step_failed("página", page_object.error());
  auto page_dictionary = as_dictionary(*page_object);
  if (!page_dictionary) return step_failed("página", page_dictionary.error());
  Dictionary page = **page_dictionary;

  Array annotations = existing_annotations(document, page);

  // An existing form keeps its entries and fields. NeedAppearances goes: a viewer that rebuilt
  // the field appearances would change the signed document.
  Dictionary form;
  Array fields;
  if (const auto existing = entry_as<Dictionary>(document, catalog, "AcroForm")) {
    std::vector<DictionaryEntry> kept;
    for (const DictionaryEntry& entry : existing->entries()) {
      if (entry.key != "NeedAppearances") kept.push_back(entry);
    }
    form = Dictionary::from_entries(std::move(kept));
    fields = entry_as<Array>(document, *existing, "Fields").value_or(Array{});
  }
  std::string field_name = new_field_name(document, fields);
  std::optional<ChosenField> target;
  if (options.field) {
    auto found = chosen_field(document, catalog, *options.field, appearance);
    if (!found) return std::unexpected(std::move(found.error()));
    target = std::move(*found);
  }

  Dictionary trailer = document.trailer();
  // A rebuilt document's update lists every object itself: no Prev into the damaged data.
  if (document.rebuilt_entries() == nullptr)
    trailer.set("Prev", Object(static_cast<std::int64_t>(document.start_of_cross_reference())));
  IncrementalUpdate update{
      .input = input,
      .previous = std::move(document),
      .objects = {},
      .trailer = std::move(trailer),
      .version = {},
      .highest_object_number = 0,
      .cross_reference_kind = XrefKind::kTable,
      .offset_base = 0,
      .signature = std::nullopt,
      .stamp_page = std::nullopt,
      .numbers_exhausted = false,
      .listed = nullptr,
  };
  update.version = update.previous.version();
  update.highest_object_number = update.previous.highest_object_number();
  if (update.highest_object_number >= kMaxObjectNumber - 1) return object_numbers_exhausted();
  update.cross_reference_kind = update.previous.cross_reference_kind();
  update.offset_base = update.previous.offset_base();
  update.listed = update.previous.rebuilt_entries();

  std::optional<std::string> signing_date = pdf_date(signing_time);
  if (!signing_date) return sign_failed("hora do sistema além do ano 9999, que uma data PDF não representa");

  // A visible signature's widget goes on the page asked for, with the stamp's box.
  ObjectId widget_page = *page_id;
  Array widget_rect{Object(0), Object(0), Object(0), Object(0)};
  std::optional<ObjectId> stamp;
  if (appearance != nullptr) {
    const std::optional<FixedPlacement> fixed =
        target ? std::optional<FixedPlacement>(FixedPlacement{target->place.page, *target->rect})
               : std::nullopt;
    auto visible = add_visible_signature(update, catalog, *appearance, fixed ? &*fixed : nullptr);
    if (!visible) return std::unexpected(std::move(visible.error()));
    widget_page = visible->page;
    update.stamp_page = visible->page_number;
    widget_rect = std::move(visible->rect);
    stamp = visible->appearance;
    if (widget_page != *page_id) {
      auto chosen = update.previous.get_object(widget_page);
      if (!chosen) return step_failed("página", chosen.error());
      auto chosen_dictionary = as_dictionary(*chosen);
      if (!chosen_dictionary) return step_failed("página", chosen_dictionary.error());
      page = **chosen_dictionary;
      annotations = existing_annotations(update.previous, page);
    }
  }

  Dictionary signature;
  signature.set("Type", Object(name("Sig")));
  signature.set("Filter", Object(name("Adobe.PPKLite")));
  signature.set("SubFilter", Object(name("ETSI.CAdES.detached")));
  signature.set("M", Object(String{std::move(*signing_date), StringForm::kLiteral}));
  set_texts(signature, options);
  signature.set("ByteRange", Object(Array{Object(0), Object(kByteRangePlaceholder),
                                          Object(kByteRangePlaceholder), Object(kByteRangePlaceholder)}));
  signature.set("Contents", Object(String{std::string(signature_room, '\0'), StringForm::kHexadecimal}));
  const ObjectId signature_id = update.add_object(Object(std::move(signature)));
  update.signature = signature_id;

  if (target) {
    // The field's new revision takes the signature as its value; its widget (the same object
    // when they are one dictionary) the stamp. The form already lists the field.
    const ObjectId field_id = *target->field.id;
    Dictionary field = std::move(target->field.dictionary);
    field.set("V", Object(reference(signature_id)));
    Dictionary widget = std::move(target->field.widget_dictionary);
    // A widget of its own carries the value too (V is inheritable, so it is the same value):
    // readers that take a kid with /Parent for a field (pdfsig before Poppler 23) look for the
    // signature there.
    if (target->widget != field_id) widget.set("V", Object(reference(signature_id)));
    if (stamp) {
      Dictionary appearances;
      appearances.set("N", Object(reference(*stamp)));
      (target->widget == field_id ? field : widget).set("AP", Object(std::move(appearances)));
    }
    update.objects.insert_or_assign(field_id, Object(std::move(field)));
    if (target->widget != field_id)
      update.objects.insert_or_assign(target->widget, Object(std::move(widget)));
    update.filled_field = field_id;
    form.set("Fields", Object(std::move(fields)));
    form.set("SigFlags", Object(kFormSignatureFlags));
    const ObjectId form_id = update.add_object(Object(std::move(form)));
    catalog.set("AcroForm", Object(reference(form_id)));
    // A widget that only names its page is added to that page's annotations, so that readers
    // show it.
    if (target->place.page != widget_page) {
      auto placed = update.previous.get_object(target->place.page);
      if (!placed) return step_failed("página", placed.error());
      auto placed_dictionary = as_dictionary(*placed);
      if (!placed_dictionary) return step_failed("página", placed_dictionary.error());
      page = **placed_dictionary;
      annotations = existing_annotations(update.previous, page);
      widget_page = target->place.page;
    }
    if (std::ranges::find(annotations, Object(reference(target->widget))) == annotations.end()) {
      annotations.emplace_back(reference(target->widget));
      page.set("Annots", Object(std::move(annotations)));
      update.objects.insert_or_assign(widget_page, Object(std::move(page)));
    }
  } else {
    Dictionary widget;
    widget.set("FT", Object(name("Sig")));
    widget.set("Type", Object(name("Annot")));
    widget.set("Subtype", Object(name("Widget")));
    widget.set("Rect", Object(std::move(widget_rect)));
    widget.set("T", Object(String{std::move(field_name), StringForm::kLiteral}));
    widget.set("F", Object(kWidgetFlags));
    widget.set("P", Object(reference(widget_page)));
    widget.set("V", Object(reference(signature_id)));
    if (stamp) {
      Dictionary appearances;
      appearances.set("N", Object(reference(*stamp)));
      widget.set("AP", Object(std::move(appearances)));
    }
    const ObjectId widget_id = update.add_object(Object(std::move(widget)));

    fields.emplace_back(reference(widget_id));
    form.set("Fields", Object(std::move(fields)));
    form.set("SigFlags", Object(kFormSignatureFlags));
    const ObjectId form_id = update.add_object(Object(std::move(form)));

    catalog.set("AcroForm", Object(reference(form_id)));
    annotations.emplace_back(reference(widget_id));
    page.set("Annots", Object(std::move(annotations)));

    update.objects.insert_or_assign(widget_page, Object(std::move(page)));
  }
  update.objects.insert_or_assign(catalog_id, Object(std::move(catalog)));

  // In an encrypted document every object of the update is encrypted with its own key, like the
  // rest, whether it was read from the file or from an object stream.
  if (const StandardSecurity* security = update.previous.security()) {
    for (auto& [id, object] : update.objects) {
      encrypt_strings(object, id, *security, id == signature_id ? "Contents" : "");
      if (auto* stream = object.get_if<Stream>();
          stream != nullptr && security->stream_method() != CryptMethod::kNone) {
        stream->content = security->encrypt(stream->content, id, security->stream_method());
        stream->dictionary.set("Length", Object(static_cast<std::int64_t>(stream->content.size())));
      }
    }
    if (const auto key_length = security->found_key_length()) write_key_length(update, *key_length);
  }
  return update;
}

Result<std::vector<ListedSignatureField>> list_signature_fields(Bytes bytes) {
  auto read = Document::read(std::shared_ptr<Bytes>(new Bytes(std::move(bytes))));
  if (!read) return step_failed("load PDF", read.error());
  Document document = std::move(*read);
  // Listing changes nothing: a document that forbids adding a signature is listed all the same.
  if (auto refusal = start_decrypting(document, false)) return sign_failed(std::move(*refusal));
  auto root_entry = required_entry(document.trailer(), "Root");
  if (!root_entry) return step_failed("/Root", root_entry.error());
  auto catalog_object = document.resolve(**root_entry);
  if (!catalog_object) return step_failed("catálogo", catalog_object.error());
  auto catalog = as_dictionary(*catalog_object);
  if (!catalog) return step_failed("catálogo", catalog.error());

  const WidgetPages pages = WidgetPages::of(document, **catalog);
  std::vector<ListedSignatureField> listed;
  for (FormField& field : form_fields(document, **catalog)) {
    if (!field.signature) continue;
    ListedSignatureField entry;
    entry.name = std::move(field.name);
    entry.is_signed = field.filled;
    if (field.widget) {
      if (const auto place = pages.page_of(*field.widget, field.widget_dictionary)) {
        entry.page = place->number;
        const auto page = document.get_object(place->page);
        const auto rect = widget_rect(document, field.widget_dictionary);
        if (page && page->is<Dictionary>() && rect)
          entry.rect = PageGeometry::of_page(document, *page->get_if<Dictionary>()).to_shown(*rect);
      }
    }
    if (field.filled) {
      const auto signature = entry_as<Dictionary>(document, field.dictionary, "V");
      const auto contents = signature ? entry_as<String>(document, *signature, "Contents") : std::nullopt;
      if (contents) entry.contents.assign(contents->bytes.begin(), contents->bytes.end());
    }
    listed.push_back(std::move(entry));
  }
  return listed;
}

}  // namespace veltrano::pades
