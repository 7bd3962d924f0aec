// The libcurl calls of curl_exchange.cpp, resolved from libcurl.so.4 the first time a time-stamp
// is asked for. Linked at start, libcurl brings some thirty libraries (TLS, Kerberos, LDAP, a
// second libcrypto) that every process would map and relocate: about 6 MiB of resident memory
// and most of a getStatus's start-up, for a call that most signatures never make.
//
// The functions keep libcurl's names and declarations, so curl_exchange.cpp calls them as it
// would call libcurl. When the library cannot be loaded, curl_global_init fails and the exchange
// answers as for any failed start of libcurl.

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>

namespace {

struct Curl {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  bool loaded = false;
};

template <typename Function>
bool resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

// Loaded once, never unloaded: libcurl keeps global state between calls.
const Curl& curl() {
  static const Curl loaded = [] {
    Curl c;
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return c;
    c.loaded = resolve(library, "curl_global_init", c.global_init) &&
               resolve(library, "curl_easy_init", c.easy_init) &&
               resolve(library, "curl_easy_setopt", c.easy_setopt) &&
               resolve(library, "curl_easy_perform", c.easy_perform) &&
               resolve(library, "curl_easy_getinfo", c.easy_getinfo) &&
               resolve(library, "curl_easy_strerror", c.easy_strerror) &&
               resolve(library, "curl_easy_cleanup", c.easy_cleanup) &&
               resolve(library, "curl_slist_append", c.slist_append) &&
               resolve(library, "curl_slist_free_all", c.slist_free_all);
    return c;
  }();
  return loaded;
}

}  // namespace

// curl.h turns some of these names into type-checking macros: the parentheses keep them names.
// CURLoption and CURLINFO come before the `...` as in curl.h; their underlying type is int-sized
// and promotes to itself, which clang's -Wvarargs does not take into account.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif
extern "C" {

CURLcode(curl_global_init)(long flags) {
  return curl().loaded ? curl().global_init(flags) : CURLE_FAILED_INIT;
}

CURL*(curl_easy_init)(void) { return curl().loaded ? curl().easy_init() : nullptr; }

// The argument's type follows from the option's range (curl.h, CURLOPTTYPE_*); on the ABIs
// libcurl supports, each is passed on as what it is.
CURLcode(curl_easy_setopt)(CURL* handle, CURLoption option, ...) {
  if (!curl().loaded) return CURLE_FAILED_INIT;
  va_list arguments;
  va_start(arguments, option);
  CURLcode code;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    code = curl().easy_setopt(handle, option, va_arg(arguments, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    code = curl().easy_setopt(handle, option, va_arg(arguments, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    code = curl().easy_setopt(handle, option, va_arg(arguments, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB) {
    code = curl().easy_setopt(handle, option, va_arg(arguments, curl_off_t));
  } else {
    code = curl().easy_setopt(handle, option, va_arg(arguments, void*));
  }
  va_end(arguments);
  return code;
}

CURLcode(curl_easy_perform)(CURL* handle) {
  return curl().loaded ? curl().easy_perform(handle) : CURLE_FAILED_INIT;
}

// Every CURLINFO takes a pointer to where the value goes.
CURLcode(curl_easy_getinfo)(CURL* handle, CURLINFO info, ...) {
  if (!curl().loaded) return CURLE_FAILED_INIT;
  va_list arguments;
  va_start(arguments, info);
  const CURLcode code = curl().easy_getinfo(handle, info, va_arg(arguments, void*));
  va_end(arguments);
  return code;
}

const char*(curl_easy_strerror)(CURLcode code) {
  return curl().loaded ? curl().easy_strerror(code) : "libcurl.so.4 could not be loaded";
}

void(curl_easy_cleanup)(CURL* handle) {
  if (curl().loaded) curl().easy_cleanup(handle);
}

curl_slist*(curl_slist_append)(curl_slist* list, const char* text) {
  return curl().loaded ? curl().slist_append(list, text) : nullptr;
}

void(curl_slist_free_all)(curl_slist* list) {
  if (curl().loaded) curl().slist_free_all(list);
}

}  // extern "C"
