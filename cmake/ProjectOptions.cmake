# One INTERFACE target carries the project-wide warnings, defines and sanitizer flags.
add_library(kadrino_options INTERFACE)
target_compile_options(kadrino_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror
                       -Wno-sign-conversion)
target_compile_definitions(kadrino_options INTERFACE QT_NO_CAST_FROM_ASCII QT_NO_KEYWORDS
                           _GNU_SOURCE)
if(KADRINO_SANITIZE)
  target_compile_options(kadrino_options INTERFACE -fsanitize=address,undefined
                         -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(kadrino_options INTERFACE -fsanitize=address,undefined)
endif()

# kadrino_library(name SOURCES ... DEPS ...): one static library per layer or subsystem.
function(kadrino_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC kadrino_options ${ARG_DEPS})
endfunction()

# kadrino_test(name SOURCES ... DEPS ...): a GoogleTest program run through CTest on the
# offscreen platform, each test case its own CTest test.
function(kadrino_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kadrino_testsupport ${ARG_DEPS})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endfunction()
