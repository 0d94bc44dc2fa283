# What a release installs besides the programs (each folder installs its own
# targets): the manual page, the Windows read-me and the browser viewer's site;
# then the packages CPack makes: a .deb of the Linux command, a zip of the
# Windows module. Both take their version from the project's.

set(TRESSIL_PACKAGE_CONTACT "Tressil maintainers <maintainers@tressil.invalid>"
    CACHE STRING "The Maintainer field of the .deb")
# TRESSIL_WEB_SITE (hosts/web): the web preset's site, installed when it
# exists; a build that has none installs none.

if(TARGET tressil)
  # The title line names the version.
  configure_file(${PROJECT_SOURCE_DIR}/doc/tressil.1.in ${CMAKE_BINARY_DIR}/doc/tressil.1 @ONLY)
  # The package's own history and terms, as Debian keeps them for every package.
  configure_file(${PROJECT_SOURCE_DIR}/doc/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/doc/copyright.in ${CMAKE_BINARY_DIR}/doc/copyright @ONLY)
  # The manual and the changelog installed gzipped, with no name or time in
  # the gzip header, so that two builds make the same bytes.
  set(gzipped)
  foreach(name tressil.1 changelog)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/${name}.gz
      COMMAND gzip -9 -n -c ${CMAKE_BINARY_DIR}/doc/${name} > ${CMAKE_BINARY_DIR}/doc/${name}.gz
      DEPENDS ${CMAKE_BINARY_DIR}/doc/${name} VERBATIM)
    list(APPEND gzipped ${CMAKE_BINARY_DIR}/doc/${name}.gz)
  endforeach()
  add_custom_target(tressil_docs ALL DEPENDS ${gzipped})
  install(FILES ${CMAKE_BINARY_DIR}/doc/tressil.1.gz DESTINATION share/man/man1)
  install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz ${CMAKE_BINARY_DIR}/doc/copyright DESTINATION share/doc/tressil)
  # The viewer's site comes from another build (its own toolchain): the folder
  # as it is when the install runs, if it is there then. Empty, the path would
  # be "/", the whole file system.
  if(NOT TRESSIL_WEB_SITE STREQUAL "")
    install(DIRECTORY ${TRESSIL_WEB_SITE}/ DESTINATION share/tressil/web OPTIONAL)
  endif()
  if(TRESSIL_BUILD_TESTS)
    add_subdirectory(tests/release)
  endif()
endif()
set(CPACK_PACKAGE_VENDOR "Tressil")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TRESSIL_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "audio-reactive 3D scene, rendered in software, as video or live")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

if(WIN32)
  # A read-me a Windows user opens in any editor: CRLF line ends.
  configure_file(${PROJECT_SOURCE_DIR}/doc/windows-readme.txt.in ${CMAKE_BINARY_DIR}/doc/README.txt @ONLY
                 NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/doc/README.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME Tressil)
  set(CPACK_PACKAGE_FILE_NAME Tressil-${PROJECT_VERSION}-win32)
  include(CPack)
elseif(NOT EMSCRIPTEN)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME tressil)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION video)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_PACKAGE_DESCRIPTION
      "The tressil command drives the Tressil visual module as a media player\n"
      "does, one frame for every step of the music: tressil render turns a song\n"
      "into a video of the scene (a double helix of lit spheres, five orbiting\n"
      "bodies and a glow) with the song's sound, faster than real time;\n"
      "tressil play shows it live in a window as the sound plays; tressil web\n"
      "serves the browser page, the same scene in WebAssembly for songs, the\n"
      "microphone and other tabs, on 127.0.0.1.\n"
      "The package holds the command, its manual page, its bash and zsh\n"
      "completions, the Linux module Tressil.so and the page's site.")
  string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  # Depends: from the shared libraries the programs link, through dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

  set(CPACK_STRIP_FILES ON)
  include(CPack)
endif()
