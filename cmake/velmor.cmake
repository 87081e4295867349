set(VELMOR_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# velmor_strict_warnings(<target>...)
# Our own code builds without warnings: every warning is an error in it.
function(velmor_strict_warnings)
  foreach(target IN LISTS ARGN)
    # GCC 12 reports false -Wrestrict hits inside std::string at -O3, by the
    # dozen in a Release build; they drown the warnings that matter.
    target_compile_options(${target} PRIVATE -Werror $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
  endforeach()
endfunction()

# velmor_sanitized_library_warnings(<target>...)
# For tests and benchmarks, which instantiate libstdc++'s <regex>: in
# optimised code instrumented by the sanitizers, GCC 12 takes the
# std::function moves of the regex automaton for reads of uninitialised
# members, inside the library's own templates, where nothing of ours can say
# otherwise (GCC advises against -Werror with the sanitizers for this
# warning). The builds without the sanitizers check the same sources with it.
function(velmor_sanitized_library_warnings)
  if(NOT VELMOR_SANITIZE)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
  endforeach()
endfunction()

# velmor_library(<target> [DEPS <targets>...])
# One static library per source folder, made of the folder's own sources.
# Headers are included as "folder/file.h" from src/.
function(velmor_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  velmor_strict_warnings(${target})
endfunction()

# velmor_test_code(<target>...)
# Options of every target made of test code. Their precompiled header is built
# once, with the test support library, and reused by every test executable:
# GCC accepts it only where these options match.
function(velmor_test_code)
  foreach(target IN LISTS ARGN)
    velmor_strict_warnings(${target})
    # Test sources are most of a full build and do little work themselves (the
    # engine's libraries keep -O3), so a Release build compiles them at -O1.
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-O1>)
    # Through the precompiled header GCC 12 no longer treats std::string's
    # inlined copies as system code and reports its false bounds and overflow
    # hits in them; the sanitized build still checks the tests' own bounds.
    target_compile_options(${target} PRIVATE "$<$<CXX_COMPILER_ID:GNU>:-Wno-array-bounds;-Wno-stringop-overflow>")
    velmor_sanitized_library_warnings(${target})
  endforeach()
endfunction()

# velmor_tests(<name> [DEPS <targets>...])
# One GoogleTest executable per test folder, registered with CTest suite by
# suite (<name>:<suite>) once it links; see test_suites.cmake.
function(velmor_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} velmor_test_support GTest::gtest GTest::gtest_main)
  velmor_test_code(${name})
  target_precompile_headers(${name} REUSE_FROM velmor_test_support)
  set(suites ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D binary=$<TARGET_FILE:${name}> -D name=${name} -D out=${suites}
            -D timeout=900 -P ${VELMOR_CMAKE_DIR}/test_suites.cmake
    VERBATIM)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS [==[${suites}]==])\n"
    "  include([==[${suites}]==])\n"
    "else()\n"
    "  add_test([==[${name}_NOT_BUILT]==] [==[${name}_NOT_BUILT]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
