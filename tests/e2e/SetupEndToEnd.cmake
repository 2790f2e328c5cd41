# The installer's end-to-end run, step by step, in a private folder with its own registry store,
# desktop folders and runtime folder.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/home ${WORK}/runtime ${WORK}/registry)
file(CHMOD ${WORK}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(ENV{HOME} ${WORK}/home)
set(ENV{XDG_DATA_HOME} ${WORK}/home/.local/share)
set(ENV{XDG_CONFIG_HOME} ${WORK}/home/.config)
set(ENV{XDG_RUNTIME_DIR} ${WORK}/runtime)
set(ENV{ZELVARINE_REGISTRY_DIR} ${WORK}/registry)
set(GAME ${WORK}/Games/ZelvarineDemo)

function(step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "step failed (${rc}): ${ARGN}")
  endif()
endfunction()

# The shipped programs and libraries carry no debug information.
function(expect_stripped)
  foreach(f IN LISTS ARGN)
    execute_process(COMMAND ${READELF} -S -W ${f} OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "readelf cannot read ${f}")
    endif()
    if(sections MATCHES "\\.debug_")
      message(FATAL_ERROR "${f} ships debug sections")
    endif()
  endforeach()
endfunction()

step(${SETUP_E2E} install ${SETUP_DIR} ${WORK}/Games)
file(GLOB libraries ${GAME}/DLL/*.so)
expect_stripped(${GAME}/zelvarine ${GAME}/UnInstall.exe ${libraries})
# ... which stays beside the build, for reading crash reports.
execute_process(COMMAND ${READELF} -S -W ${DEBUG_INFO}/setup/Game/zelvarine.debug OUTPUT_VARIABLE sections)
if(NOT sections MATCHES "\\.debug_info")
  message(FATAL_ERROR "no debug information kept for the shipped engine")
endif()
# The installed game, then each edition the launcher switches to, played to its title: its
# opening film played by the installed media library, the window's title and the title's two
# buttons in the edition's language (the Chinese labels differ from the Japanese ones where
# those stood).
function(play_to_title shot title)
  step(${XVFB_RUN} -a -s "-screen 0 1280x1024x24" ${ENGINE_E2E} ${GAME}/zelvarine ${WORK}/${shot}.png
       800 600 16 e -1 - 0 0 "until:near=${FILM_STILL},200,150,6"
       "maps:has=${GAME}/DLL/zelmedia.so,libavcodec" "click:400,300"
       "until:pixel=284,394,304070&title=${title}" ${ARGN} "shot:${shot}")
endfunction()
set(japanese "ゼルヴァリン デモ")
set(chinese "泽尔瓦林 演示")
play_to_title(installed "${japanese}")
step(${SETUP_E2E} edition ${PATCH_DIR} chs)
expect_stripped(${GAME}/zelvarine ${GAME}/start ${GAME}/DLL/zelvarine.jp.ex_ ${GAME}/DLL/zelvarine_cr.chs.ex_)
play_to_title(edition-chs "${chinese}" "until:unlike=${WORK}/installed.png,280,390,520,498,300")
# The installer's, the uninstaller's and the launcher's titles as an X server shows them.
step(${XVFB_RUN} -a -s "-screen 0 1280x1024x24" ${SETUP_E2E} titles ${SETUP_DIR} ${GAME})
step(${SETUP_E2E} edition ${PATCH_DIR} cr)
play_to_title(edition-cr "${chinese}" "until:unlike=${WORK}/installed.png,280,390,520,498,300")
step(${SETUP_E2E} edition ${PATCH_DIR} jp)
play_to_title(switched "${japanese}")
step(${SETUP_E2E} removeoverlay ${GAME})
step(${SETUP_E2E} uninstall ${GAME})
message(STATUS "the demo was installed, started, switched and removed")
