# Warnings are errors for our own targets only, and only where we build
# (the presets, CI): a user's compiler or build type must not fail on a new
# warning. Third-party headers come in as SYSTEM includes.
option(TRIALPILOT_WERROR "Treat warnings in the project's own targets as errors" OFF)

function(tp_project_target target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(TRIALPILOT_WERROR)
    target_compile_options(${target} PRIVATE -Werror -Wno-error=deprecated-declarations)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src
    ${PROJECT_BINARY_DIR}/generated)
endfunction()

if(TRIALPILOT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The thread sanitizer cannot be combined with the address sanitizer; its
# preset builds only the concurrency tests.
option(TRIALPILOT_TSAN "Build with ThreadSanitizer" OFF)
if(TRIALPILOT_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
