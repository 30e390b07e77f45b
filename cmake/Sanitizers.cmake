# Sanitizer flags apply to everything built in the tree (our code and the tests).
# VORTA_SANITIZER_FLAGS keeps them for programs built outside the tree against its libraries.
set(VORTA_SANITIZER_FLAGS "")
if(VORTA_SANITIZE STREQUAL "asan")
  set(VORTA_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer)
  add_compile_options(${VORTA_SANITIZER_FLAGS} -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(VORTA_SANITIZE STREQUAL "tsan")
  set(VORTA_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  add_compile_options(${VORTA_SANITIZER_FLAGS})
  add_link_options(-fsanitize=thread)
elseif(NOT VORTA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VORTA_SANITIZE must be empty, asan or tsan")
endif()
