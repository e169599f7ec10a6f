# Installation: cmake --install BUILD [--prefix DIR] puts the public headers,
# libombrel and libmorvane (shared and static), the ombrel tool, the CMake
# package (find_package(ombrel CONFIG)) and the pkg-config files (ombrel,
# morvane) under the prefix. Every installed file finds the others relative
# to itself, so a prefix given only at install time works, and none refers
# to the build tree.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# While the major version is 0 every minor version may change the binary
# interface, so it is part of the SONAME: libombrel.so.0.1.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(_soversion "0.${PROJECT_VERSION_MINOR}")
else()
  set(_soversion "${PROJECT_VERSION_MAJOR}")
endif()
set_target_properties(ombrel morvane PROPERTIES
  VERSION "${PROJECT_VERSION}" SOVERSION "${_soversion}")

# The installed libombrel finds the libmorvane beside it, the tool the
# libraries of its prefix where it links them shared (the sanitizer and fuzz
# builds; elsewhere it holds the static ones and needs no search path).
file(RELATIVE_PATH _bin_to_lib "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${CMAKE_INSTALL_LIBDIR}")
set_target_properties(ombrel PROPERTIES INSTALL_RPATH "$ORIGIN")
if(OMBREL_SANITIZE OR OMBREL_TSAN OR OMBREL_FUZZ)
  set_target_properties(ombrel_tool PROPERTIES INSTALL_RPATH "$ORIGIN/${_bin_to_lib}")
endif()

install(TARGETS ombrel morvane ombrel_static morvane_static ombrel_tool
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}"
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}")
# Every header of the two public folders, whichever subsystems exist.
install(DIRECTORY "${CMAKE_SOURCE_DIR}/include/ombrel" "${CMAKE_SOURCE_DIR}/include/morvane"
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}" FILES_MATCHING PATTERN "*.h")

# What a program linking the static libombrel needs besides libmorvane: the
# system libraries of the subsystems (libjpeg-turbo only when it is the
# system's; the static build from .deps is inside libombrel.a).
get_property(_jpeg_pkg GLOBAL PROPERTY OMBREL_JPEG_PKG)
set(OMBREL_PC_REQUIRES_PRIVATE "zlib libopenjp2 >= 2.5 lcms2 libidn")
set(OMBREL_STATIC_SYSTEM_LIBRARIES "z;openjp2;lcms2;idn;jbig")
if(_jpeg_pkg)
  string(APPEND OMBREL_PC_REQUIRES_PRIVATE " ${_jpeg_pkg}")
  list(APPEND OMBREL_STATIC_SYSTEM_LIBRARIES jpeg)
endif()
set(OMBREL_PC_LIBS_PRIVATE "-ljbig")
if(OMBREL_HAVE_ISAL)
  string(APPEND OMBREL_PC_REQUIRES_PRIVATE " libisal")
  list(APPEND OMBREL_STATIC_SYSTEM_LIBRARIES isal)
endif()

set(_cmake_dir "${CMAKE_INSTALL_LIBDIR}/cmake/ombrel")
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/ombrelConfig.cmake.in"
  "${CMAKE_BINARY_DIR}/package/ombrelConfig.cmake.in"
  INSTALL_DESTINATION "${_cmake_dir}"
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR)
# The file names of the libraries (with their versions) come from the targets.
file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/package/ombrelConfig.cmake"
  INPUT "${CMAKE_BINARY_DIR}/package/ombrelConfig.cmake.in")
write_basic_package_version_file("${CMAKE_BINARY_DIR}/package/ombrelConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}" COMPATIBILITY SameMinorVersion)
install(FILES "${CMAKE_BINARY_DIR}/package/ombrelConfig.cmake"
              "${CMAKE_BINARY_DIR}/package/ombrelConfigVersion.cmake"
  DESTINATION "${_cmake_dir}")

# pkg-config files: the prefix is where the file lies, two or more folders up.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(OMBREL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(OMBREL_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH _up "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" _up "${_up}")
  set(OMBREL_PC_PREFIX "\${pcfiledir}/${_up}")
  set(OMBREL_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(OMBREL_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(OMBREL_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
foreach(_pc ombrel morvane)
  configure_file("${CMAKE_CURRENT_LIST_DIR}/${_pc}.pc.in" "${CMAKE_BINARY_DIR}/package/${_pc}.pc" @ONLY)
  install(FILES "${CMAKE_BINARY_DIR}/package/${_pc}.pc"
    DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endforeach()
