# quenlory_component(NAME <name> [DEPS <targets...>] [PRIVATE_DEPS <targets...>]
#                    [TEST_DEPS <targets...>] [SOURCES <globs...>] [TESTS <globs...>]
#                    [EXCLUDE <globs...>])
# Builds quenlory-<name> from src/*.cpp with include/ as its public headers,
# and, when tests/*.cpp exist, one GoogleTest program quenlory-<name>-tests.
# SOURCES and TESTS, globs relative to the folder, pick a share of src/ and
# tests/ where one folder holds more than one library; EXCLUDE leaves files
# out of both.
set(QUENLORY_WARNINGS -Wall -Wextra)

function(quenlory_component)
  cmake_parse_arguments(QC "" "NAME" "DEPS;PRIVATE_DEPS;TEST_DEPS;SOURCES;TESTS;EXCLUDE" ${ARGN})
  set(target quenlory-${QC_NAME})
  if(NOT QC_SOURCES)
    set(QC_SOURCES src/*.cpp)
  endif()
  if(NOT QC_TESTS)
    set(QC_TESTS tests/*.cpp)
  endif()
  list(TRANSFORM QC_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  list(TRANSFORM QC_TESTS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  list(TRANSFORM QC_EXCLUDE PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${QC_SOURCES})
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${QC_TESTS})
  if(QC_EXCLUDE)
    file(GLOB excluded CONFIGURE_DEPENDS ${QC_EXCLUDE})
    foreach(files IN ITEMS sources tests)
      if(excluded AND ${files})
        list(REMOVE_ITEM ${files} ${excluded})
      endif()
    endforeach()
  endif()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                         PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${QC_DEPS} PRIVATE ${QC_PRIVATE_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${target} INTERFACE ${QC_DEPS})
  endif()
  if(sources)
    target_compile_options(${target} PRIVATE ${QUENLORY_WARNINGS})
  endif()

  if(tests)
    add_executable(${target}-tests ${tests})
    set_target_properties(${target}-tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_include_directories(${target}-tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
                                                       ${CMAKE_CURRENT_SOURCE_DIR}/tests
                                                       ${CMAKE_SOURCE_DIR}/test-support)
    target_compile_options(${target}-tests PRIVATE ${QUENLORY_WARNINGS})
    target_compile_definitions(${target}-tests PRIVATE
      QUENLORY_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QUENLORY_BINARY_DIR="${CMAKE_BINARY_DIR}")
    target_link_libraries(${target}-tests PRIVATE ${target} ${QC_TEST_DEPS} GTest::gtest_main GTest::gmock)
    gtest_discover_tests(${target}-tests DISCOVERY_MODE PRE_TEST
                         WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
                         PROPERTIES ENVIRONMENT "QUENLORY_LOG=error")
  endif()
endfunction()
