# Installation and desktop integration.
#
# The three programs live together in one folder: the window reads conf.ini from its own
# folder and starts the converter it finds beside itself, so splitting them over bin/ and
# libexec/ would break both. Only the two programs a user starts get links on PATH; the links
# are relative, so an installed tree (or a package's staging tree) can be moved as a whole.

include(GNUInstallDirs)

set(KELVOR_INSTALL_PROGRAMDIR "lib/kelvor1" CACHE STRING
    "Folder, relative to the install prefix, that holds kelvor1, kelvor1-decode and nconvert")
foreach(dir KELVOR_INSTALL_PROGRAMDIR CMAKE_INSTALL_BINDIR)
  if(IS_ABSOLUTE "${${dir}}")
    message(FATAL_ERROR "${dir} must be relative to the install prefix (the links on PATH are "
                        "relative so that the installed tree can move)")
  endif()
endforeach()

set(kelvor_all_programs kelvor1 kelvor1-decode nconvert)
set(kelvor_path_programs kelvor1 kelvor1-decode)

# The programs may not all be built (KELVOR_GUI=OFF builds the decoder only).
set(kelvor_programs "")
foreach(program IN LISTS kelvor_all_programs)
  if(TARGET ${program})
    list(APPEND kelvor_programs ${program})
  endif()
endforeach()

# Make install directories world-readable whatever the umask of the person installing.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(kelvor_programs)
  install(TARGETS ${kelvor_programs} RUNTIME DESTINATION ${KELVOR_INSTALL_PROGRAMDIR})
endif()

# The links are made in the build tree and installed as links (file(INSTALL) keeps a symlink
# a symlink); the install prefix is unknown until install time, so only a relative target works.
file(RELATIVE_PATH kelvor_bin_to_programs "/${CMAKE_INSTALL_BINDIR}"
     "/${KELVOR_INSTALL_PROGRAMDIR}")
set(kelvor_link_dir ${CMAKE_BINARY_DIR}/install-links)
file(MAKE_DIRECTORY ${kelvor_link_dir})
foreach(program IN LISTS kelvor_path_programs)
  if(TARGET ${program})
    file(CREATE_LINK ${kelvor_bin_to_programs}/${program} ${kelvor_link_dir}/${program} SYMBOLIC)
    install(FILES ${kelvor_link_dir}/${program} DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# Manual pages, compressed as Debian installs them (-n: no name or time stamp, so that two
# builds of the same page give the same bytes).
find_program(KELVOR_GZIP gzip REQUIRED)
set(kelvor_man_dir ${CMAKE_BINARY_DIR}/man)
set(kelvor_man_pages "")
foreach(program IN LISTS kelvor_path_programs)
  if(TARGET ${program})
    set(page ${kelvor_man_dir}/${program}.1)
    add_custom_command(
      OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${kelvor_man_dir}
      COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/docs/${program}.1 ${page}
      COMMAND ${KELVOR_GZIP} -9nf ${page}
      DEPENDS ${CMAKE_SOURCE_DIR}/docs/${program}.1
      VERBATIM)
    list(APPEND kelvor_man_pages ${page}.gz)
  endif()
endforeach()
if(kelvor_man_pages)
  add_custom_target(kelvor_man_pages ALL DEPENDS ${kelvor_man_pages})
  install(FILES ${kelvor_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The beacon's Kaitai Struct description, for the network's decoders.
if(TARGET kelvor1-decode)
  install(FILES ${KELVOR_KSY_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/kelvor1)
endif()

# The desktop entry, the AppStream metadata and the icons belong to the window program.
set(kelvor_icon_sizes 16 32 48 64 128 256)
set(kelvor_metainfo io.github.kelvor1.decoder.metainfo.xml)
set(kelvor_mime_types io.github.kelvor1.decoder.xml)
if(TARGET kelvor1)
  install(FILES ${CMAKE_SOURCE_DIR}/data/kelvor1.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # The capture file type; the desktop's type database picks it up from here (dpkg runs
  # update-mime-database by trigger).
  install(FILES ${CMAKE_SOURCE_DIR}/data/${kelvor_mime_types}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
  install(FILES ${CMAKE_SOURCE_DIR}/data/${kelvor_metainfo}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  foreach(size IN LISTS kelvor_icon_sizes)
    set(icon ${CMAKE_SOURCE_DIR}/data/icons/kelvor1-${size}.png)
    if(NOT EXISTS ${icon})
      message(WARNING "Icon ${icon} is missing; the desktop entry will lack that size")
      continue()
    endif()
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME kelvor1.png)
  endforeach()
  # The drawing the bitmaps come from, for desktops that scale icons themselves.
  if(EXISTS ${CMAKE_SOURCE_DIR}/data/icons/kelvor1.svg)
    install(FILES ${CMAKE_SOURCE_DIR}/data/icons/kelvor1.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    list(APPEND kelvor_icon_sizes scalable)
  endif()
endif()

# Debian's changelog sits compressed beside the copyright file, where dpkg tools look for it.
set(kelvor_changelog ${CMAKE_BINARY_DIR}/doc/changelog.Debian)
add_custom_command(
  OUTPUT ${kelvor_changelog}.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/data/debian/changelog ${kelvor_changelog}
  COMMAND ${KELVOR_GZIP} -9nf ${kelvor_changelog}
  DEPENDS ${CMAKE_SOURCE_DIR}/data/debian/changelog
  VERBATIM)
add_custom_target(kelvor_changelog ALL DEPENDS ${kelvor_changelog}.gz)
install(FILES ${CMAKE_SOURCE_DIR}/data/debian/copyright ${CMAKE_SOURCE_DIR}/README.md
              ${kelvor_changelog}.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)

if(KELVOR_TESTS)
  set(kelvor_install_tests ${CMAKE_SOURCE_DIR}/tests/install)
  # The scripts are told which programs this build makes, so that a program that should be
  # there and is missing fails, and only a program this build does not make is skipped.
  string(REPLACE ";" " " kelvor_programs_text "${kelvor_programs}")
  string(REPLACE ";" " " kelvor_icon_sizes_text "${kelvor_icon_sizes}")
  add_test(NAME install.prefix
           COMMAND ${kelvor_install_tests}/check_install.sh ${CMAKE_BINARY_DIR}
                   "${kelvor_programs_text}" ${KELVOR_INSTALL_PROGRAMDIR}
                   "${kelvor_icon_sizes_text}")
  add_test(NAME install.desktop_metadata
           COMMAND ${kelvor_install_tests}/check_desktop_metadata.sh
                   ${CMAKE_SOURCE_DIR}/data/kelvor1.desktop
                   ${CMAKE_SOURCE_DIR}/data/${kelvor_metainfo}
                   ${CMAKE_SOURCE_DIR}/data/${kelvor_mime_types})
  add_test(NAME install.manpage_matches_help
           COMMAND ${kelvor_install_tests}/check_manpage.sh
                   ${CMAKE_SOURCE_DIR}/docs/kelvor1-decode.1
                   "${kelvor_programs_text}" ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  add_test(NAME install.readme_usage_matches_help
           COMMAND ${kelvor_install_tests}/check_readme_usage.sh ${CMAKE_SOURCE_DIR}/README.md
                   "${kelvor_programs_text}" ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  set(kelvor_install_test_names install.prefix install.desktop_metadata
                                install.manpage_matches_help install.readme_usage_matches_help)
  # A sanitizer build links the sanitizer runtimes and is never shipped, so its package
  # would depend on them; the package is checked from the ordinary build only.
  if(NOT KELVOR_SANITIZE)
    add_test(NAME install.package
             COMMAND ${kelvor_install_tests}/check_package.sh ${CMAKE_BINARY_DIR}
                     "${kelvor_programs_text}" ${KELVOR_INSTALL_PROGRAMDIR}
                     "${kelvor_icon_sizes_text}")
    list(APPEND kelvor_install_test_names install.package)
  endif()
  set_tests_properties(${kelvor_install_test_names} PROPERTIES SKIP_RETURN_CODE 77 LABELS install)
endif()
