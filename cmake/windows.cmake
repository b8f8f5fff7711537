# The Windows build: how its programs run on the build machine, and the resources of its .exe files.
enable_language(RC)

# A Windows program of a cross build runs under Wine through cmake/wine-run.sh.in (the build's
# generators, the test programs), with the Qt and compiler runtime libraries
# and Qt's plugins found where the build took them from.
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  if(DEFINED QT6_INSTALL_PREFIX)
    set(qrs_qt_prefix ${QT6_INSTALL_PREFIX})
  else()
    get_filename_component(qrs_qt_prefix "${Qt6_DIR}/../../.." ABSOLUTE)
  endif()
  set(qrs_dll_dirs ${qrs_qt_prefix}/bin)
  foreach(dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE qrs_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(qrs_dll_dir "${qrs_dll}" DIRECTORY)
    list(APPEND qrs_dll_dirs ${qrs_dll_dir})
  endforeach()
  list(REMOVE_DUPLICATES qrs_dll_dirs)
  # Wine's view of the build machine's files: drive Z: is its root.
  set(QRS_WINE_DLL_PATH "")
  foreach(dir ${qrs_dll_dirs})
    string(REPLACE "/" "\\" dir "Z:${dir}")
    list(APPEND QRS_WINE_DLL_PATH "${dir}")
  endforeach()
  list(JOIN QRS_WINE_DLL_PATH "\\;" QRS_WINE_DLL_PATH)
  string(REPLACE "/" "\\" QRS_WINE_PLUGIN_PATH "Z:${qrs_qt_prefix}/plugins")
  # The build's own Wine prefix (for a run given none) is kept out of the build tree: a prefix
  # holds links to the whole file system (drive Z:), which Wine does not show its programs as
  # links, so a program's search of its source tree would walk the machine's files round and
  # round.
  string(MD5 qrs_build_id "${CMAKE_BINARY_DIR}")
  string(SUBSTRING "${qrs_build_id}" 0 12 QRS_BUILD_ID)
  # Off screen, Qt for Windows draws only with the fonts of one folder (QT_QPA_FONTDIR; it ships
  # none): the build machine's faces the Linux suite draws with (scripts/setup.sh installs them),
  # handed to the test programs by their main (tests/support).
  file(GLOB qrs_fonts /usr/share/fonts/truetype/dejavu/*.ttf /usr/share/fonts/truetype/liberation/*.ttf)
  if(qrs_fonts)
    file(COPY ${qrs_fonts} DESTINATION ${CMAKE_BINARY_DIR}/fonts)
  endif()
  set(QRS_TEST_FONT_FOLDER "Z:${CMAKE_BINARY_DIR}/fonts")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
endif()

# The icon, drawn at build time from the shapes of the desktop icon (resources/package).
add_executable(qrs_icogen ${CMAKE_SOURCE_DIR}/resources/package/icogen.cpp)
target_link_libraries(qrs_icogen PRIVATE Qt6::Gui)
set(QRS_ICON_FILE ${CMAKE_BINARY_DIR}/generated/varnoluxe.ico)
add_custom_command(OUTPUT ${QRS_ICON_FILE}
                   COMMAND qrs_icogen ${QRS_ICON_FILE}
                   DEPENDS qrs_icogen
                   COMMENT "Drawing the program icon")
add_custom_target(qrs_icon DEPENDS ${QRS_ICON_FILE})

# qrs_windows_program(<target>): the program's icon and its version resource from the project's
# one version; ENV_FileVersion reads it back from the file.
function(qrs_windows_program target)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(QRS_RC_NAME ${name})
  set(QRS_RC_ICON ${QRS_ICON_FILE})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${CMAKE_SOURCE_DIR}/resources/package/program.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${QRS_ICON_FILE})
  target_sources(${target} PRIVATE ${rc})
  add_dependencies(${target} qrs_icon)
endfunction()
