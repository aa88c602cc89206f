# cmake -DBUILD_DIR=… -DPREFIX=… -DAPP_ID=… -P check_install.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "install failed: ${result}")
endif()
file(GLOB_RECURSE got RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT got)
set(want
  bin/trialpilot
  bin/trialpilot-run
  lib/systemd/user/trialpilot-run.service
  lib/systemd/user/trialpilot-run.timer
  libexec/trialpilot/trialpilot-login
  libexec/trialpilot/trialsim
  share/applications/${APP_ID}.desktop
  share/doc/trialpilot/changelog.gz
  share/doc/trialpilot/copyright
  share/icons/hicolor/128x128/apps/${APP_ID}.png
  share/icons/hicolor/48x48/apps/${APP_ID}.png
  share/icons/hicolor/scalable/apps/${APP_ID}.svg
  share/man/man1/trialpilot-run.1.gz
  share/man/man1/trialpilot.1.gz
  share/metainfo/${APP_ID}.metainfo.xml
)
if(NOT got STREQUAL want)
  message(FATAL_ERROR "installed:\n  ${got}\nexpected:\n  ${want}")
endif()
file(REMOVE_RECURSE ${PREFIX})
