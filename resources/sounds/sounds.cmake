# The 63 WAVE sounds, generated at build time and compiled in as resources ":/SND_ALRIGHT" ...
# The order of the names is the order of the sound numbers.
set(qrs_sound_names
  SND_ALRIGHT SND_ARCADE SND_ATTENTION SND_BEBEEP SND_BLRP SND_BLUBB SND_BLZZ SND_BOINK SND_BUTTON
  SND_CLAVES SND_PHONEBEEP SND_CONSOLEUP SND_CRICKET1 SND_CRICKET2 SND_CROW SND_CUCKOO SND_DADI
  SND_DIDA SND_DIDELDI SND_DOI SND_DRIP SND_DUCK SND_EEEP SND_EXOTIC SND_FACE SND_FDL SND_FIDDEL
  SND_GLUCK SND_GUITAR SND_HONKHONK SND_KEY SND_KLING SND_KNISTER SND_LASER SND_MEEPMEEP
  SND_PENALTY SND_PITY SND_POPP SND_SLIDEDN SND_SLIDEIP SND_SLIDEDNUP SND_START SND_STOP
  SND_STRINGBRK SND_SYNTH SND_TICK SND_TRUMPET SND_WOING SND_YEEHAA SND_STICKS SND_CLICK
  SND_SONAR SND_FASTSONAR SND_DOINK SND_GIGI SND_NEIN SND_WIIP SND_HOE SND_MEOW SND_DONKEY
  SND_BLOED SND_NENENE SND_SCHEISSTAG)
add_executable(qrs_sndgen ${CMAKE_SOURCE_DIR}/resources/sounds/sndgen.cpp)
set(qrs_sound_dir ${CMAKE_CURRENT_BINARY_DIR}/sounds)
set(qrs_sound_files "")
foreach(name ${qrs_sound_names})
  list(APPEND qrs_sound_files ${qrs_sound_dir}/${name}.wav)
  set_source_files_properties(${qrs_sound_dir}/${name}.wav PROPERTIES QT_RESOURCE_ALIAS ${name} GENERATED TRUE)
endforeach()
add_custom_command(OUTPUT ${qrs_sound_files}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${qrs_sound_dir}
                   COMMAND qrs_sndgen ${qrs_sound_dir} ${qrs_sound_names}
                   DEPENDS qrs_sndgen
                   COMMENT "Generating the program's sounds")
qt_add_resources(myProgUi "sounds" PREFIX "/" FILES ${qrs_sound_files})
