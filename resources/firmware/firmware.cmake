# Built-in firmware image: generated at build time from the stand-in layout (uhLib/hexgen.h) and
# compiled in as the raw-data resource ":/FIRMWARE". The previous version (what a fresh simulated
# device runs) is written next to it as a firmware file for trying out imports.
add_executable(qrs_fwgen ${CMAKE_SOURCE_DIR}/resources/firmware/fwgen.cpp)
target_include_directories(qrs_fwgen PRIVATE ${CMAKE_SOURCE_DIR}/src)
set(qrs_fw_builtin ${CMAKE_CURRENT_BINARY_DIR}/firmware/FIRMWARE)
# Not named like a firmware file, so a folder scan of a development tree does not pick it up.
set(qrs_fw_previous ${CMAKE_CURRENT_BINARY_DIR}/firmware/previous_G10.31.hex)
add_custom_command(OUTPUT ${qrs_fw_builtin} ${qrs_fw_previous}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/firmware
                   COMMAND qrs_fwgen ${qrs_fw_builtin} G10.32
                   COMMAND qrs_fwgen ${qrs_fw_previous} G10.31
                   DEPENDS qrs_fwgen ${CMAKE_SOURCE_DIR}/src/uhLib/hexgen.h
                   COMMENT "Generating the built-in firmware image")
add_custom_target(qrs_firmware_images ALL DEPENDS ${qrs_fw_builtin} ${qrs_fw_previous})
set_source_files_properties(${qrs_fw_builtin} PROPERTIES QT_RESOURCE_ALIAS FIRMWARE)
qt_add_resources(uhLib "firmware" PREFIX "/" FILES ${qrs_fw_builtin})
