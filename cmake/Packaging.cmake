# cpack -G DEB: torvale_<version>_amd64.deb, its library dependencies read off the programs.
set(CPACK_PACKAGE_NAME torvale)
set(CPACK_PACKAGE_VENDOR "The Torvale developers")
set(CPACK_PACKAGE_CONTACT "The Torvale developers <torvale@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "simulator of reaction times of the stochastic inhibition model")
# Lines under 80 characters, as Debian's tools read them.
set(CPACK_PACKAGE_DESCRIPTION
    "Torvale simulates reactions of a stochastic inhibition model, in which\n\
inhibition rises toward a ceiling while one works and falls during\n\
involuntary pauses. Its window shows the inhibition trajectory of each\n\
reaction, the reaction times of a series beside their stationary mean,\n\
and a log line per phase. The commands torvale-sim and torvale-fit\n\
simulate millions of reactions and estimate the parameters from observed\n\
reaction times.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY torvale)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TORVALE_BUILD_PYTHON)
  # The Python package's extension is built for this python3 only.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "python3 (>= ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}), python3 (<< ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}.99), python3-numpy, python3-pandas")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-distributed, python3-dask")
endif()
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://torvale.example.org")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
