# The Debian package. In a configured build directory, `cpack -G DEB` makes
# republish_<version>_<arch>.deb from the install rules, for /usr: the stripped binary, its manual
# page, and the files Debian's policy asks of every package (cmake/debian/).

set(REPUBLISH_PACKAGE_MAINTAINER
  "Seed 1058bd04 maintainers <maintainers@users.noreply.c-seed-1058bd04.example>"
  CACHE STRING "The Maintainer field of the Debian package: a name and an address")

# The copyright file and the changelog that every Debian package carries in its documentation
# directory. They belong to the package only, so `cmake --install` leaves them out
# (EXCLUDE_FROM_ALL) and CPack asks for their component by name.
set(debian_dir ${CMAKE_CURRENT_LIST_DIR}/debian)
set(debian_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PROJECT_NAME})
add_gzipped_file(debian_changelog ${debian_dir}/changelog ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${debian_dir}/copyright ${CMAKE_BINARY_DIR}/changelog.gz
  DESTINATION ${debian_docdir} COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/"
  "${CMAKE_BINARY_DIR};${PROJECT_NAME};debian;/"
)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${REPUBLISH_PACKAGE_MAINTAINER})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Run-time dependencies come from the libraries the binary links (dpkg-shlibdeps, in dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Every build runs the Docker client with its buildx plugin. Debian packages the client as
# docker.io and, in releases after 12, the plugin as docker-buildx; Docker's own repository calls
# them docker-ce-cli and docker-buildx-plugin. Recommended rather than required: they may come
# from elsewhere, and --dry-run and --help need neither.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "docker.io | docker-ce-cli, docker-buildx | docker-buildx-plugin")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "re-publish container images as multi-platform images")
set(CPACK_PACKAGE_DESCRIPTION [=[
republish mirrors a list of container images into your own registry as
multi-platform images. Run in a directory holding images.yaml (a target
registry prefix and the images, tags and platforms to publish), it writes a
one-line Dockerfile per tag, has docker buildx build it for the tag's
platforms and push it under the target prefix, and records every build, every
failure and the totals in a dated build log in that directory.

It is made for cron jobs and CI pipelines: the exit status says whether any
build failed, and --dry-run prints the commands a run would execute. It needs
the Docker command-line client with its buildx plugin.]=])

include(CPack)
