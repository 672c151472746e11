# The documents beside the installed library, and a Debian package of
# whatever the install rules put in place:
#   cmake --build build && (cd build && cpack -G DEB)
include(GNUInstallDirs)

foreach(doc README.md CHANGELOG.md)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${doc})
    install(FILES ${PROJECT_SOURCE_DIR}/${doc} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
endforeach()
if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/docs)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME scalelink)
set(CPACK_PACKAGE_VENDOR "scalelink")
set(CPACK_PACKAGE_CONTACT "scalelink maintainers <scalelink@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Data exchange with retail price-computing and label-printing scales over TCP/IP")
set(CPACK_PACKAGE_DESCRIPTION
    "The scalelink shared library with its C header, CMake package and pkg-config file, the scalectl command-line tool and the scalesim scale simulator.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# The library's and the tools' own dependencies (libc, libstdc++), as the
# system's tool reads them from the binaries (dpkg-dev and file have it).
find_program(SCALELINK_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(SCALELINK_FILE file)
if(SCALELINK_DPKG_SHLIBDEPS AND SCALELINK_FILE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  message(STATUS "dpkg-shlibdeps or file not found: the Debian package names no dependencies")
endif()
include(CPack)
