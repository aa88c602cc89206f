# `cpack -G DEB` in a build directory makes the Debian package of what
# `cmake --install` puts in place: the program and its desktop files.
set(CPACK_PACKAGE_NAME trialpilot)
set(CPACK_PACKAGE_VENDOR "TrialPilot developers")
set(CPACK_PACKAGE_CONTACT "TrialPilot developers <developers@trialpilot.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Client for a free-trial web site: collect trials, apply for the ticked ones")
set(CPACK_PACKAGE_DESCRIPTION [=[
Signs a member of the trial site in through an embedded browser, collects
trials from its list pages into a checkable list, shows a trial's details
with its picture, and applies for every ticked trial in turn at a pace the
member sets. A demo site comes with it, for trying it without an account.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# Library dependencies come from the binary (dpkg-shlibdeps, which also
# brings the browser's helper process); what it cannot see is listed: Qt's
# display plugins (loaded at run time) and CJK glyphs. The picture readers
# are plugins too, but Debian ships the GIF and JPEG ones in libqt6gui6,
# which the binary links: no entry of their own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
set(CPACK_GENERATOR DEB)
include(CPack)
