# A unit's platform layer lies beside its portable code: NAME_posix.cpp and NAME_win.cpp implement
# the same header, and a build takes the one of its target system.
if(WIN32)
  set(QRS_OTHER_PLATFORM_FILES "_posix\\.cpp$")
else()
  set(QRS_OTHER_PLATFORM_FILES "_win\\.cpp$")
endif()

# qrs_platform_sources(<list variable>): drops the other platform's files from the list.
function(qrs_platform_sources var)
  set(list ${${var}})
  list(FILTER list EXCLUDE REGEX "${QRS_OTHER_PLATFORM_FILES}")
  set(${var} ${list} PARENT_SCOPE)
endfunction()

# qrs_program(<target>): what every program of the project gets on its platform (on Windows its
# icon and version resource, cmake/windows.cmake).
function(qrs_program target)
  if(COMMAND qrs_windows_program)
    qrs_windows_program(${target})
  endif()
endfunction()

# qrs_library(<name> [DEPS <targets...>])
#   A static library of every .cpp/.h below the calling folder (sub-folders that have their own
#   CMakeLists.txt excluded), this platform's files only.
function(qrs_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(ex ${ARG_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "${CMAKE_CURRENT_SOURCE_DIR}/${ex}/")
  endforeach()
  list(FILTER srcs INCLUDE REGEX "\\.(cpp|h)$")
  qrs_platform_sources(srcs)
  set(cpps ${srcs})
  list(FILTER cpps INCLUDE REGEX "\\.cpp$")
  if(NOT cpps)
    # No code yet: an interface library, so dependants configure and link already.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  target_compile_options(${name} PRIVATE -Wall -Wextra)
endfunction()

# qrs_test(<name> DEPS <targets...>)
#   One GoogleTest program of every .cpp in the calling folder, run by ctest (qrs_gtest_cases).
function(qrs_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  qrs_platform_sources(srcs)
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE qrs_testmain ${ARG_DEPS} GTest::gtest GTest::gmock)
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  qrs_program(${name})
  qrs_gtest_cases(${name})
endfunction()

# qrs_gtest_cases(<target>)
#   The cases of a GoogleTest program as ctest runs them: each case on its own, or in a cross
#   build (under Wine, where every start of a program costs seconds) the whole program at once,
#   labelled "gtest".
function(qrs_gtest_cases name)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS gtest TIMEOUT 1200 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()

# qrs_own_work_folders(): the tests added so far in the calling folder run the programs of the
# build tree with a work folder of their own (QRS_WORK_FOLDER, below the build tree) instead of the
# source folder, so a test run leaves the source tree as it was. The GoogleTest programs make
# theirs in the shared test main.
function(qrs_own_work_folders)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test ${tests})
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "QRS_WORK_FOLDER=${CMAKE_CURRENT_BINARY_DIR}/work/${test}")
  endforeach()
endfunction()
