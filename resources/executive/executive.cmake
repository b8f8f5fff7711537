# The simulator's stand-in programming executive: generated at build time by execgen.cpp and
# compiled into the simulator as the raw-data resource ":/RIPE_10_000031" (Intel HEX text). The
# programmer offers it to simulated devices only; real chips get the maker's executive from a file.
add_executable(qrs_execgen ${CMAKE_SOURCE_DIR}/resources/executive/execgen.cpp)
target_include_directories(qrs_execgen PRIVATE ${CMAKE_SOURCE_DIR}/src)
set(qrs_exec_builtin ${CMAKE_CURRENT_BINARY_DIR}/executive/RIPE_10_000031)
add_custom_command(OUTPUT ${qrs_exec_builtin}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/executive
                   COMMAND qrs_execgen ${qrs_exec_builtin}
                   DEPENDS qrs_execgen
                   COMMENT "Generating the built-in programming executive")
add_custom_target(qrs_executive_image DEPENDS ${qrs_exec_builtin})
set_source_files_properties(${qrs_exec_builtin} PROPERTIES QT_RESOURCE_ALIAS RIPE_10_000031)
qt_add_resources(sim "executive" PREFIX "/" FILES ${qrs_exec_builtin})
