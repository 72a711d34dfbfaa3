# `cpack -G DEB` in the build tree: one Debian package with everything installed, its library
# dependencies computed by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME ${HT08_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "${HT08_COMPANY_NAME}")
set(CPACK_PACKAGE_CONTACT "${HT08_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${HT08_PACKAGE_RELEASE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "commissioning and test tool for the HT08 transmitter module")
set(CPACK_PACKAGE_DESCRIPTION
    "HT08 调试软件 reads and sets the parameters and live values of an HT08
eight-channel temperature and analog-input transmitter module over a serial
line with Modbus RTU, and shows every frame in a monitor pane. The package
also holds ht08ctl, the same work from the command line for scripted
commissioning (read, snapshot, apply with read-back, log, report), and
ht08-sim, a simulated module on a pseudo-terminal.

Serial ports are open to members of the group dialout only: add yourself
with `sudo adduser $USER dialout`, then log in again.")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${HT08_MAKER_URL}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beside the libraries: the face that stands in for "宋体", Qt SQL's SQLite driver for ht08ctl's
# record store (its PostgreSQL driver for a store on a server), and Qt's own texts in Chinese.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk, libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, libqt6sql6-psql")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
