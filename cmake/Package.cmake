# The Debian package, built by CPack from the install rules (scripts/package). Its contact
# address and homepage are those the Info window shows.
#
# Dependencies come from dpkg-shlibdeps over the installed programs, so they name exactly the
# shared libraries the programs load (the Qt 6 runtime, QCustomPlot, libimagequant and the
# C/C++ runtime every Debian system has), with the versions the build was made against; the
# explicit entries below add what a program needs at run time without linking it directly.

# A packager may give another with -DKELVOR_PACKAGE_MAINTAINER=...
if(NOT DEFINED KELVOR_PACKAGE_MAINTAINER)
  set(KELVOR_PACKAGE_MAINTAINER "The Kelvor1 Telemetry Decoder authors <qz9qz@example.org>")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvor1)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Kelvor1 Telemetry Decoder authors")
set(CPACK_PACKAGE_CONTACT "${KELVOR_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KELVOR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kelvor1.example.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The window draws its chart through QCustomPlot, whose printing half needs Qt's print support.
if(TARGET kelvor1)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6printsupport6")
  # The window asks for Liberation Sans (and its Narrow cut) by name so that its fixed texts
  # fit their labels, with DejaVu's condensed face as the fallback; Qt draws with another
  # face without them, so they are recommended rather than required.
  # Forwarding to https:// servers checks them against the system's certificates.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation, fonts-dejavu-core, ca-certificates")
endif()
# CPack makes the synopsis from the summary (project() fills it with the program's title,
# which Debian rejects as a synopsis: it starts with the package name) and the extended
# description from CPACK_PACKAGE_DESCRIPTION.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "decoder for the telemetry beacon of the Kelvor1 satellite")
set(CPACK_PACKAGE_DESCRIPTION
    "A desktop program for amateur-radio ground stations that receive the
telemetry beacon of the small satellite Kelvor1. It reads KISS capture
files, decodes every beacon into the channels of the satellite's power
system and radio, shows one beacon at a time, charts one channel over all
loaded beacons, and writes a TLM text report, a CSV export and PNG
snapshots of its window.

The package also holds kelvor1-decode, a command-line decoder for scripts.")

include(CPack)
