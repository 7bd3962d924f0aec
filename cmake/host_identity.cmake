# The host's native-messaging name and the browser extensions allowed to start it. The browser
# test suite, the Windows installer and the Debian package all write their manifests from these.
# The defaults name the test extension (tests/browser), whose key is public in this repository:
# anyone can load an extension with its ID. A release passes the companion extension's real
# identities, e.g. -DVELTRANO_CHROMIUM_EXTENSION_IDS=abcd...;efgh...; the installer and the
# Debian package refuse the test ones unless the build says it is a test build
# (VELTRANO_TEST_IDENTITIES, set by the test presets).
set(VELTRANO_TEST_CHROMIUM_EXTENSION_ID "eihepemionhdngjedjgdadgiapjappbb")
set(VELTRANO_TEST_FIREFOX_EXTENSION_ID "assinador@veltrano.example")
set(VELTRANO_NATIVE_HOST_NAME "br.com.veltrano.webpki_host" CACHE STRING
    "Native-messaging name of the host (lower-case letters, digits, '_' and '.')")
set(VELTRANO_CHROMIUM_EXTENSION_IDS "${VELTRANO_TEST_CHROMIUM_EXTENSION_ID}" CACHE STRING
    "IDs of the Chrome/Edge/Chromium extensions allowed to start the host (a CMake list)")
set(VELTRANO_FIREFOX_EXTENSION_IDS "${VELTRANO_TEST_FIREFOX_EXTENSION_ID}" CACHE STRING
    "Add-on IDs of the Firefox extensions allowed to start the host (a CMake list)")
option(VELTRANO_TEST_IDENTITIES
       "A test build: its installer and Debian package may admit the test extension" OFF)

if(NOT VELTRANO_NATIVE_HOST_NAME MATCHES "^[a-z0-9_]+(\\.[a-z0-9_]+)*$")
  message(FATAL_ERROR "VELTRANO_NATIVE_HOST_NAME '${VELTRANO_NATIVE_HOST_NAME}' is not a valid native-messaging name")
endif()
foreach(id IN LISTS VELTRANO_CHROMIUM_EXTENSION_IDS)
  if(NOT id MATCHES "^[a-p]+$" OR NOT id MATCHES "^................................$")
    message(FATAL_ERROR "'${id}' is not a Chromium extension ID (32 letters a-p)")
  endif()
endforeach()
foreach(id IN LISTS VELTRANO_FIREFOX_EXTENSION_IDS)
  if(NOT id MATCHES "^[A-Za-z0-9._@{}+-]+$")
    message(FATAL_ERROR "'${id}' is not a Firefox add-on ID")
  endif()
endforeach()

# Why a release must not be made from these settings: they admit the test extension and the
# build is no test build. Empty when a release may be made.
set(VELTRANO_IDENTITY_REFUSAL "")
if(NOT VELTRANO_TEST_IDENTITIES)
  set(test_ids "")
  if(VELTRANO_TEST_CHROMIUM_EXTENSION_ID IN_LIST VELTRANO_CHROMIUM_EXTENSION_IDS)
    list(APPEND test_ids "VELTRANO_CHROMIUM_EXTENSION_IDS holds ${VELTRANO_TEST_CHROMIUM_EXTENSION_ID}")
  endif()
  if(VELTRANO_TEST_FIREFOX_EXTENSION_ID IN_LIST VELTRANO_FIREFOX_EXTENSION_IDS)
    list(APPEND test_ids "VELTRANO_FIREFOX_EXTENSION_IDS holds ${VELTRANO_TEST_FIREFOX_EXTENSION_ID}")
  endif()
  if(test_ids)
    list(JOIN test_ids " and " test_ids)
    set(VELTRANO_IDENTITY_REFUSAL
        "${test_ids}, the test extension's identity: its key is public, so anyone can load an extension with that ID. A release names the companion extension's real identities (-DVELTRANO_CHROMIUM_EXTENSION_IDS=... -DVELTRANO_FIREFOX_EXTENSION_IDS=...); a test build says so with -DVELTRANO_TEST_IDENTITIES=ON.")
  endif()
  unset(test_ids)
endif()
