#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace veltrano::json {

// A JSON value of a response: null, boolean, unsigned integer (a size), string, array or object.
// An object holds each key once (setting a key again replaces its value) and is written with its
// members in ascending byte order of their keys, whatever the order of insertion.
class Value {
 public:
  // A number that is not a size (a length in points), held as the text it is written as.
  struct Number {
    std::string text;
    friend bool operator==(const Number&, const Number&) = default;
  };

  using Array = std::vector<Value>;
  using Object = std::map<std::string, Value>;  // std::string compares bytes as unsigned char

  Value() = default;  // null
  Value(bool b) : data_(b) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(Array a) : data_(std::move(a)) {}
  Value(Object o) : data_(std::move(o)) {}

  // An integer is made by name: a plain constructor would make Value(1) ambiguous with bool.
  static Value unsigned_integer(std::uint64_t n) {
    Value value;
    value.data_ = n;
    return value;
  }
  // `n` with at most two decimals, as a JSON number ("12.5", "-3", "0"); `n` must be finite.
  static Value number(double n);
  static Value object() { return Value(Object{}); }
  static Value array() { return Value(Array{}); }

  // Inserts or replaces a member; the value must be an object.
  Value& set(std::string key, Value value) {
    std::get<Object>(data_).insert_or_assign(std::move(key), std::move(value));
    return *this;
  }
  // Appends an element; the value must be an array.
  Value& push_back(Value value) {
    std::get<Array>(data_).push_back(std::move(value));
    return *this;
  }

  bool is_null() const { return std::holds_alternative<std::monostate>(data_); }
  bool is_bool() const { return std::holds_alternative<bool>(data_); }
  bool is_unsigned_integer() const { return std::holds_alternative<std::uint64_t>(data_); }
  bool is_number() const { return std::holds_alternative<Number>(data_); }
  bool is_string() const { return std::holds_alternative<std::string>(data_); }
  bool is_array() const { return std::holds_alternative<Array>(data_); }
  bool is_object() const { return std::holds_alternative<Object>(data_); }

  bool as_bool() const { return std::get<bool>(data_); }
  std::uint64_t as_unsigned_integer() const { return std::get<std::uint64_t>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  const std::string& number_text() const { return std::get<Number>(data_).text; }
  const Array& as_array() const { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }

  friend bool operator==(const Value&, const Value&) = default;

 private:
  std::variant<std::monostate, bool, std::uint64_t, std::string, Array, Object, Number> data_;
};

}  // namespace veltrano::json
