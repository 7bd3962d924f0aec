# Writes the two native-messaging manifests of the host, from the settings in host_identity.cmake:
#   <OUTPUT_DIR>/chromium/<name>.json  for Chrome, Edge and Chromium (allowed_origins)
#   <OUTPUT_DIR>/firefox/<name>.json   for Firefox (allowed_extensions)
# HOST_PATH is written as given: absolute on Linux, relative to the manifest's folder on Windows.
include_guard(GLOBAL)

function(_veltrano_json_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

function(veltrano_native_messaging_manifests)
  cmake_parse_arguments(ARG "" "OUTPUT_DIR;HOST_PATH" "" ${ARGN})
  if(NOT ARG_OUTPUT_DIR OR NOT ARG_HOST_PATH)
    message(FATAL_ERROR "veltrano_native_messaging_manifests needs OUTPUT_DIR and HOST_PATH")
  endif()
  _veltrano_json_string(name "${VELTRANO_NATIVE_HOST_NAME}")
  _veltrano_json_string(description "Assinador veltrano: assinatura de documentos PDF")
  _veltrano_json_string(path "${ARG_HOST_PATH}")

  set(origins "")
  foreach(id IN LISTS VELTRANO_CHROMIUM_EXTENSION_IDS)
    _veltrano_json_string(origin "chrome-extension://${id}/")
    list(APPEND origins "${origin}")
  endforeach()
  list(JOIN origins ", " origins)
  set(extensions "")
  foreach(id IN LISTS VELTRANO_FIREFOX_EXTENSION_IDS)
    _veltrano_json_string(extension "${id}")
    list(APPEND extensions "${extension}")
  endforeach()
  list(JOIN extensions ", " extensions)

  set(common "  \"name\": ${name},\n  \"description\": ${description},\n  \"path\": ${path},\n  \"type\": \"stdio\",\n")
  file(WRITE "${ARG_OUTPUT_DIR}/chromium/${VELTRANO_NATIVE_HOST_NAME}.json"
       "{\n${common}  \"allowed_origins\": [${origins}]\n}\n")
  file(WRITE "${ARG_OUTPUT_DIR}/firefox/${VELTRANO_NATIVE_HOST_NAME}.json"
       "{\n${common}  \"allowed_extensions\": [${extensions}]\n}\n")
endfunction()
