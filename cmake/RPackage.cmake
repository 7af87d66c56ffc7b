# The R package installed by R into a library in the build folder, on the libraries built here,
# for the Debian package r-cran-torvale.
find_program(TORVALE_R_COMMAND R REQUIRED)
set(TORVALE_R_SOURCE ${CMAKE_BINARY_DIR}/r-source)
set(TORVALE_R_LIBRARY ${CMAKE_BINARY_DIR}/r-library)
file(GLOB_RECURSE TORVALE_R_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/r/*)
add_custom_command(
  OUTPUT ${TORVALE_R_LIBRARY}/torvale/DESCRIPTION
  # R builds in the package's folder: a copy of it, not the source tree.
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${TORVALE_R_SOURCE} ${TORVALE_R_LIBRARY}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/r ${TORVALE_R_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TORVALE_R_LIBRARY}
  COMMAND ${CMAKE_COMMAND} -E env TORVALE_SOURCE_DIR=${PROJECT_SOURCE_DIR} TORVALE_BUILD_DIR=${CMAKE_BINARY_DIR}
          TORVALE_LIBRARIES_BUILT=1 "TORVALE_LDFLAGS=-Wl,-z,relro -Wl,-z,now" ${TORVALE_R_COMMAND} CMD INSTALL --no-test-load --library=${TORVALE_R_LIBRARY}
          ${TORVALE_R_SOURCE}
  # Without its symbols, as Debian ships shared objects.
  COMMAND ${CMAKE_STRIP} --strip-unneeded ${TORVALE_R_LIBRARY}/torvale/libs/torvale.so
  DEPENDS torvale_fit torvale_batch ${TORVALE_R_FILES}
  COMMENT "Installing the R package into ${TORVALE_R_LIBRARY}"
  VERBATIM)
add_custom_target(torvale_r ALL DEPENDS ${TORVALE_R_LIBRARY}/torvale/DESCRIPTION)
install(DIRECTORY ${TORVALE_R_LIBRARY}/torvale DESTINATION lib/R/site-library COMPONENT r)
