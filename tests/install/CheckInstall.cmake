# cmake -DBUILD_DIR=... -DSTAGE=... -P CheckInstall.cmake
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${STAGE}
                        ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

set(root ${STAGE}/usr)
set(desktop ${root}/share/applications/corvane3-player.desktop)
set(metainfo ${root}/share/metainfo/invalid.corvane3_player.Player.metainfo.xml)
foreach(f bin/corvane3-player bin/corvane3-render bin/corvane3-make-demo-data
          share/man/man1/corvane3-player.1.gz share/man/man1/corvane3-render.1.gz
          share/man/man1/corvane3-make-demo-data.1.gz
          share/bash-completion/completions/corvane3-player
          share/icons/hicolor/16x16/apps/corvane3-player.png
          share/icons/hicolor/32x32/apps/corvane3-player.png
          share/icons/hicolor/128x128/apps/corvane3-player.png
          share/icons/hicolor/scalable/apps/corvane3-player.svg)
  if(NOT EXISTS ${root}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

# A desktop launch must never write config.ini into the home folder.
file(STRINGS ${desktop} exec REGEX "^Exec=")
if(NOT exec STREQUAL "Exec=corvane3-player --user-config")
  message(FATAL_ERROR "desktop entry starts: ${exec}")
endif()

foreach(check "desktop-file-validate;${desktop}" "appstreamcli;validate;--no-net;${metainfo}")
  execute_process(COMMAND ${check} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${check} failed (${rc}):\n${out}")
  endif()
endforeach()

# The staged programs run from where they were put.
foreach(program corvane3-player corvane3-render corvane3-make-demo-data)
  execute_process(COMMAND ${root}/bin/${program} --version RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "^${program} [0-9]+\\.[0-9]+\\.[0-9]+")
    message(FATAL_ERROR "${program} --version: status ${rc}, output: ${out}${err}")
  endif()
endforeach()
