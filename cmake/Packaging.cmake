# cpack -G DEB: torvale_<version>_amd64.deb with the programs, python3-torvale_<version>_amd64.deb
# with the Python package alone and r-cran-torvale_<version>_amd64.deb with the R package alone,
# which need no window library, for headless nodes. Library dependencies are read off the binaries.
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
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://torvale.example.org")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_DEBIAN_TORVALE_PACKAGE_NAME torvale)
set(CPACK_COMPONENT_TORVALE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
if(TORVALE_BUILD_PYTHON)
  set(CPACK_COMPONENTS_ALL torvale python)
  set(CPACK_DEBIAN_TORVALE_PACKAGE_SUGGESTS python3-torvale)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-torvale)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_COMPONENT_PYTHON_DESCRIPTION
      "The torvale Python package simulates series of reactions of the stochastic\n\
inhibition model into pandas DataFrames and estimates the model's parameters\n\
from observed reaction times, also on Dask clusters. It runs the same C++\n\
code as the Torvale window and commands, and gives the same numbers for the\n\
same seed.")
  # The extension is built for this python3 only.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}), python3 (<< ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}.99), python3-numpy, python3-pandas")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-distributed, python3-dask, python3-tqdm")
  # Byte-code compiled on install and removed on removal, as Debian's Python packages do.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA
      ${CMAKE_CURRENT_LIST_DIR}/python3-torvale/postinst ${CMAKE_CURRENT_LIST_DIR}/python3-torvale/prerm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
else()
  set(CPACK_COMPONENTS_ALL torvale)
endif()
if(TORVALE_BUILD_R)
  list(APPEND CPACK_COMPONENTS_ALL r)
  set(CPACK_DEBIAN_R_PACKAGE_NAME r-cran-torvale)
  set(CPACK_DEBIAN_R_PACKAGE_SECTION gnu-r)
  set(CPACK_COMPONENT_R_DESCRIPTION
      "The torvale R package simulates series of reactions of the stochastic\n\
inhibition model into data frames and estimates the model's parameters from\n\
observed reaction times, in parallel on any future plan. It runs the same\n\
C++ code as the Torvale window and commands, and gives the same numbers for\n\
the same seed.")
  # As Debian's own R packages: the R interface it was built for.
  set(CPACK_DEBIAN_R_PACKAGE_DEPENDS "r-base-core (>= 4.2), r-api-4.0, r-cran-rcpp, r-cran-future.apply")
endif()
include(CPack)
