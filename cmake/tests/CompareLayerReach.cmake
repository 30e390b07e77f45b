# ext_layer_reach_test: the layers each extension layer may include (GOT, from ext/CMakeLists.txt's
# DEPENDS) against the intended layering (WANT): family -> stream -> core.
if(NOT GOT STREQUAL WANT)
  message(FATAL_ERROR "The extension's layers reach more or less than intended:\n  got:  ${GOT}\n  want: ${WANT}")
endif()
message(STATUS "layers reach as intended: ${GOT}")
