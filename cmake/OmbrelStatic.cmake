# The static libombrel: every object of the library prelinked into one
# relocatable object, archived alone.
#
# One object rather than an archive of many: a program that uses any
# function of the library gets all of it, the load-time registration of the
# Codecs facility (src/frame/library.cpp, referenced by nothing) included.
# When libjpeg-turbo is the static build in .deps, the members of it that the
# library calls are linked into that object as well and their names are
# made local there, as --exclude-libs does for the shared library: a program
# can then link libombrel.a next to any other libjpeg without a clash and
# without needing ours. With the system's libjpeg the archive refers to it
# and the package files name it.
set(_objects_list "${CMAKE_CURRENT_BINARY_DIR}/ombrel_static_objects.txt")
set(_prelinked "${CMAKE_CURRENT_BINARY_DIR}/ombrel_prelinked.o")
file(GENERATE OUTPUT "${_objects_list}" CONTENT "$<JOIN:$<TARGET_OBJECTS:ombrel_objects>,\n>\n")
get_property(_jpeg_archive GLOBAL PROPERTY OMBREL_JPEG_ARCHIVE)
add_custom_command(OUTPUT "${_prelinked}"
  COMMAND "${CMAKE_COMMAND}" "-DLINKER=${CMAKE_LINKER}" "-DOBJCOPY=${CMAKE_OBJCOPY}"
          "-DNM=${CMAKE_NM}" "-DOBJECT_LIST=${_objects_list}" "-DARCHIVE=${_jpeg_archive}"
          "-DOUTPUT=${_prelinked}" -P "${CMAKE_CURRENT_LIST_DIR}/PrelinkStatic.cmake"
  DEPENDS $<TARGET_OBJECTS:ombrel_objects> ${_jpeg_archive} "${_objects_list}"
          "${CMAKE_CURRENT_LIST_DIR}/PrelinkStatic.cmake"
  COMMENT "Prelinking the objects of the static libombrel"
  VERBATIM)
set_source_files_properties("${_prelinked}" PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
add_library(ombrel_static STATIC "${_prelinked}")
set_target_properties(ombrel_static PROPERTIES OUTPUT_NAME ombrel LINKER_LANGUAGE CXX)
