# velmor_strict_warnings(<target>...)
# Our own code builds without warnings: every warning is an error in it.
function(velmor_strict_warnings)
  foreach(target IN LISTS ARGN)
    # GCC 12 reports false -Wrestrict hits inside std::string at -O3.
    target_compile_options(${target} PRIVATE -Werror $<$<CXX_COMPILER_ID:GNU>:-Wno-error=restrict>)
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

# velmor_tests(<name> [DEPS <targets>...])
# One GoogleTest executable per test folder, registered test by test with CTest.
function(velmor_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} velmor_test_support GTest::gtest GTest::gtest_main)
  velmor_strict_warnings(${name})
  include(GoogleTest)
  # Rows of parameterised tests carry names of their own (tests/support/row_name.h);
  # CTest lists them by those names, without the printed parameter.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 120)
endfunction()
