/*
 * Turns lookups and type checks on parsed objects into either the value or a ReadError with a
 * finished message, so callers can stop at the first failure. Dictionaries, arrays and entries
 * come back as pointers into the object passed in, which must outlive them; a Reference is
 * returned by copy.
 */
#include "pades/read_error.h"

namespace veltrano::pades {

std::unexpected<ReadError> wrong_type(std::string_view expected, const Object& found) {
  std::string text = "object has wrong type; expected type ";
  text += expected;
  text += " but found type ";
  text += type_word(found.type());
  return read_error(std::move(text));
}

ReadResult<const Dictionary*> as_dictionary(const Object& object) {
  if (const auto* dictionary = object.get_if<Dictionary>()) return dictionary;
  return wrong_type("Dictionary", object);
}

ReadResult<const Array*> as_array(const Object& object) {
  if (const auto* array = object.get_if<Array>()) return array;
  return wrong_type("Array", object);
}

ReadResult<Reference> as_reference(const Object& object) {
  if (const auto* ref = object.get_if<Reference>()) return *ref;
  return wrong_type("Reference", object);
}

ReadResult<const Object*> required_entry(const Dictionary& dictionary, std::string_view key) {
  // The value comes back as stored: a reference is not followed.
  if (const Object* value = dictionary.find(key)) return value;
  std::string text = "missing required dictionary key \"";
  text += key;
  text += '"';
  return read_error(std::move(text));
}

}  // namespace veltrano::pades
