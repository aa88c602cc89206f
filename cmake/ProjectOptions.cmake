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

option(TRIALPILOT_TSAN "Build with ThreadSanitizer" OFF)

# The usual hardening of a distribution's package, in every optimised build:
# checked string and memory calls, stack guards, a read-only relocation
# table bound at start, position-independent programs. The sanitizer builds
# bring checks of their own.
if(NOT TRIALPILOT_SANITIZE AND NOT TRIALPILOT_TSAN AND NOT TRIALPILOT_FUZZ)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
  set(tp_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  add_compile_options("$<${tp_optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>" -fstack-protector-strong)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()

if(TRIALPILOT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The thread sanitizer cannot be combined with the address sanitizer; its
# preset builds only the concurrency tests.
if(TRIALPILOT_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
