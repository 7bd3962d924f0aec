# The host's native-messaging name and the browser extensions allowed to start it. The browser
# test suite, the Windows installer and the Debian package all write their manifests from these.
# The defaults name the test extension (tests/browser); a release passes the companion
# extension's real identities, e.g. -DVELTRANO_CHROMIUM_EXTENSION_IDS=abcd...;efgh...
set(VELTRANO_NATIVE_HOST_NAME "br.com.veltrano.webpki_host" CACHE STRING
    "Native-messaging name of the host (lower-case letters, digits, '_' and '.')")
set(VELTRANO_CHROMIUM_EXTENSION_IDS "eihepemionhdngjedjgdadgiapjappbb" CACHE STRING
    "IDs of the Chrome/Edge/Chromium extensions allowed to start the host (a CMake list)")
set(VELTRANO_FIREFOX_EXTENSION_IDS "assinador@veltrano.example" CACHE STRING
    "Add-on IDs of the Firefox extensions allowed to start the host (a CMake list)")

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
